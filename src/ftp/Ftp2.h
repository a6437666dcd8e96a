// _vmFtp2: the FTP/FTPS protocol engine (RFC 959, RFC 2228 and RFC 4217 for TLS, RFC 2428
// for EPSV/EPRT, RFC 3659 for SIZE, MDTM, REST STREAM and MLSD, RFC 2389 for FEAT). One engine
// holds the state of one FTP client connection: the settings its owner forwards, the control
// connection, the listening socket of active mode, the server's features and the session log.
// The owner takes its own lock around every call; the engine takes none.
//
// Every operation takes the connection settings of the owner (_clsTls), the SocketParams of
// the call and the log, and answers true or false with the reasons in the log.
//
// Control-connection states:
//   Disconnected --ftpConnect/ftpProxyConnect (2xx greeting)--> Connected
//   Connected --authTls (234, handshake, PBSZ 0, PROT P)--> Connected over TLS
//   Connected --Login / LoginProxy--> Logged in (loginVerified)
//   any --closeControlConnection, a lost connection, an oversized reply--> Disconnected
// A 1xx reply left unread by one command (lastStatusCode 100..199) is settled by
// checkLastStatusCode before the next simple command.
//
// Data connections (Ftp2Data.cpp): setupDataConnection before the transfer command opens the
// passive connection (PASV/EPSV) or the listening socket (PORT/EPRT); completeDataConnection
// after it takes the connection (accepting it in active mode) and converts it to TLS,
// offering the control connection's TLS session for resumption.
//
// Safety rules kept by the engine: no command line carries a CR, LF or NUL from its argument;
// PASS and ACCT arguments never reach a log, the session log or an event; a reply line over
// 64 KiB or a reply over 16 MiB drops the connection; a passive data connection goes to the
// control peer only while passiveUseHostAddr is set; an active data connection from another
// address than the control peer is refused on a direct control connection.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "foundation/TsStringBuffer.h"
#include "foundation/XString.h"
#include "net/Socket2.h"
#include "ftp/FtpListing.h"
#include "tls/TlsSessionInfo.h"

#include <atomic>
#include <functional>

namespace velmora {

class LogBase;
class RefCountedObjectOwner;
class _vmDataSource;
class _vmOutput;
class FtpLazyFileSink;

// How the greeting read of the last connect ended. Only a server that closed the connection
// (or a socket that failed) before any reply is worth a second attempt; a server that accepts
// and stays silent would only make the caller wait out the idle time-out once more.
enum FtpGreetingEnd {
    kFtpGreetingNone = 0,     // no greeting read yet, or a reply arrived
    kFtpGreetingClosed = 1,   // the connection ended (or failed) before any reply
    kFtpGreetingTimedOut = 2, // no reply within idleTimeoutMs
    kFtpGreetingOther = 3     // an abort, or a line that is no reply
};
class SocketParams;
class _clsTls;
class TlsTrustSource;
class VelmoraFileTime;
class VelmoraSysTime;

// What completeDataConnection saw on the control connection while it waited.
struct FtpDataConnWait {
    FtpDataConnWait() : finalError(false), got1xx(false), gotFinal(false), code(0) {}
    bool finalError;
    bool got1xx;
    bool gotFinal;
    int code;
    StringBuffer reply;
};

// The state of one setupActiveDataSocket: the control connection's two ends and the retry
// counts of the PORT command.
struct FtpActivePort {
    StringBuffer localAddr;
    int localPort = 0;
    StringBuffer controlPeer;
    int controlPeerPort = 0;
    int onlyToRetries = 0;
    int notUnderstoodRetries = 0;
    int illegalRetries = 0;
};
// What one PORT/EPRT exchange ended in.
enum FtpPortResult { kFtpPortAccepted, kFtpPortFailed, kFtpPortNewListener };

class _vmFtp2 : public _vmSendOnSocketCb {
public:
    _vmFtp2();
    ~_vmFtp2() override;

    // ---- Settings ----
    void put_Hostname(const char *host);
    void put_Port(unsigned int port) { if (port) m_port = port; }
    void put_UsernameUtf8(const char *user);
    void put_FtpPassword(const char *password);
    // The password, decrypted into a wiping string.
    bool get_FtpPassword(XString &out);
    void put_AccountUtf8(const char *account);
    void put_ForcePortIpAddress(const char *addr);
    void put_UseEpsv(bool b) { m_useEpsv = b; m_useEpsvSetByApp = true; }
    void put_ListPatternUtf8(const char *pattern);
    // "control", "clear" or "private"; false for anything else.
    bool put_DataProtection(const char *v);
    const StringBuffer &get_Greeting() const { return m_greeting; }
    void getLastReply(StringBuffer &out) { out.clear(); m_lastReply.toSb(out); }
    void getSessionLog(StringBuffer &out) { out.clear(); m_sessionLog.toSb(out); }
    void clearSessionLog() { m_sessionLog.clear(); }
    Socket2 *controlSocket() { return m_controlSocket; }

    // ---- Control connection (Ftp2Control.cpp) ----
    bool ftpConnect(_clsTls &settings, SocketParams &sp, LogBase &log);
    bool authTls(_clsTls &settings, SocketParams &sp, LogBase &log);
    bool checkSendPbszProtp(bool quiet, bool &protectData, SocketParams &sp, LogBase &log);
    bool clearControlChannel(SocketParams &sp, LogBase &log);
    bool feat(bool viaFtpProxy, StringBuffer &reply, SocketParams &sp, LogBase &log);
    void setFeatures(bool viaFtpProxy, const StringBuffer &text, LogBase &log);
    void closeControlConnection(bool sendQuit, SocketParams &sp, LogBase &log);
    bool isConnected(bool sendNoop, bool transferRunning, SocketParams &sp, LogBase &log);
    bool checkConnected(LogBase &log);

    bool sendCommandUtf8(const char *cmd, const char *arg, bool quiet, SocketParams &sp, LogBase &log);
    bool readCommandResponse(bool quiet, int &code, StringBuffer &reply, SocketParams &sp, LogBase &log);
    // Records in greetingEnd how a greeting read that gave no reply ended (from the flags of sp)
    // and logs it; ok with a reply leaves kFtpGreetingNone.
    void noteGreetingEnd(bool ok, const StringBuffer &reply, const SocketParams &sp, LogBase &log);
    bool readNextResponseLine(bool quiet, bool firstLine, int &code, StringBuffer &line, bool &done,
                              SocketParams &sp, LogBase &log);
    bool simpleCommandUtf8(const char *cmd, const char *arg, bool quiet, int lo, int hi, int &code,
                           StringBuffer &reply, SocketParams &sp, LogBase &log);
    bool checkLastStatusCode(bool quiet, SocketParams &sp, LogBase &log);
    bool readRepliesAfterFailedDataConn(bool quiet, SocketParams &sp, LogBase &log);
    bool prepControlChannel(bool quiet, SocketParams &sp, LogBase &log);
    bool readUnformattedResponse(StringBuffer &out, SocketParams &sp, LogBase &log);
    // Appends utf8 converted to the command charset; false when a character cannot be.
    bool toSbEncoding(const char *utf8, StringBuffer &out, LogBase &log);
    bool checkHeartbeat(SocketParams &sp, LogBase &log);

    // ---- Login and proxies (Ftp2Login.cpp) ----
    bool Login(SocketParams &sp, LogBase &log);
    bool sendUserPassUtf8(const char *user, const char *password, const char *account, SocketParams &sp,
                          LogBase &log);
    bool afterSuccessfulLogin(SocketParams &sp, LogBase &log);
    bool ftpProxyConnect(_clsTls &settings, const char *proxyHost, int proxyPort, SocketParams &sp, LogBase &log);
    bool LoginProxy(int method, const char *proxyUser, const char *proxyPassword, SocketParams &sp, LogBase &log);

    // ---- Simple commands (Ftp2Commands.cpp) ----
    bool noop(SocketParams &sp, LogBase &log);
    bool site(const char *arg, SocketParams &sp, LogBase &log);
    bool quote(const char *line, SocketParams &sp, LogBase &log);
    bool syst(StringBuffer &out, SocketParams &sp, LogBase &log);
    bool stat(StringBuffer &out, SocketParams &sp, LogBase &log);
    bool sizeCmd(const char *path, bool retryOtherCharset, StringBuffer &size, SocketParams &sp, LogBase &log);
    bool setMode(const char *mode, SocketParams &sp, LogBase &log);
    bool xcrc(const char *path, StringBuffer &crc, SocketParams &sp, LogBase &log);
    bool mdtm(bool quiet, const char *path, StringBuffer &timeText, SocketParams &sp, LogBase &log);
    // Fields year, month, day, hour, minute, second of the MDTM reply (UTC).
    bool getMdtm(const char *path, int fields[6], SocketParams &sp, LogBase &log);
    // The same as a time marked UTC, with time and seconds known (milliseconds 0).
    bool getMdtmTime(const char *path, VelmoraSysTime &out, SocketParams &sp, LogBase &log);
    // fields as getMdtm's, in UTC.
    bool setRemoteFileDateTime(const int fields[6], const char *path, SocketParams &sp, LogBase &log);
    bool restart(const char *offset, SocketParams &sp, LogBase &log);
    bool allo(bool quiet, SocketParams &sp, LogBase &log);
    bool setTransferMode(bool binary, bool remember, bool okOn500, SocketParams &sp, LogBase &log);
    bool ensureCorrectMode(SocketParams &sp, LogBase &log);
    bool pwd(bool quiet, StringBuffer &path, SocketParams &sp, LogBase &log);
    bool changeWorkingDirUtf8(const char *path, bool quiet, SocketParams &sp, LogBase &log);
    bool createRemoteDirUtf8(const char *path, SocketParams &sp, LogBase &log);
    bool removeRemoteDirUtf8(const char *path, SocketParams &sp, LogBase &log);
    bool deleteFileUtf8(const char *path, bool quiet, SocketParams &sp, LogBase &log);
    bool renameFileUtf8(const char *from, const char *to, SocketParams &sp, LogBase &log);

    // ---- Data connections (Ftp2Data.cpp) ----
    bool setupDataConnection(bool quiet, _clsTls &settings, RefCountedObjectOwner &owner, bool &refused521,
                             SocketParams &sp, LogBase &log);
    bool completeDataConnection(bool quiet, int direction, _clsTls &settings, RefCountedObjectOwner &owner,
                                bool protectData, bool skipTls, FtpDataConnWait &wait, SocketParams &sp,
                                LogBase &log);
    bool convertDataConnToSsl(bool quiet, int direction, _clsTls &settings, Socket2 &data, SocketParams &sp,
                              LogBase &log);
    bool _sendOnSock_cb(SocketParams &sp, LogBase &log) override;

    // ---- Transfers (Ftp2Transfer.cpp; the transfer frame in FtpTransferRun.cpp) ----
    // Whether a remote file of size bytes (unknown: 0 or less) fits in a memory buffer that
    // already holds held bytes; false, logged with both sizes, when it does not.
    static bool sizeFitsInMemory(long long size, unsigned long long held, LogBase &log);
    // RETR into memory (appended to out).
    bool downloadToDb(const char *remotePath, _clsTls &settings, DataBuffer &out, SocketParams &sp, LogBase &log);
    // STOR (or APPE) of the bytes.
    bool uploadFromDb(const char *remotePath, bool append, _clsTls &settings, const DataBuffer &data,
                      SocketParams &sp, LogBase &log);
    // STOR (APPE) from a data source; with restartNext the upload resumes after the remote
    // size (SIZE, else the listing; a file the listing does not show starts at 0).
    bool uploadFromSource(const char *remotePath, bool append, _clsTls &settings, _vmDataSource &src,
                          long long totalSize, SocketParams &sp, LogBase &log);
    bool uploadFromLocalFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                             LogBase &log);
    // The forms of the bulk operations (quiet): a quieter log, and an active-mode upload whose
    // command the server refused while the engine waited for the data connection (a port it
    // could not reach yet) is tried once more after 20 ms.
    bool uploadFromSource(const char *remotePath, bool append, _clsTls &settings, _vmDataSource &src,
                          long long totalSize, bool quiet, SocketParams &sp, LogBase &log);
    bool uploadFromLocalFile(const char *remotePath, const char *localPath, _clsTls &settings, bool quiet,
                             SocketParams &sp, LogBase &log);
    bool setupResumeUpload(const char *remotePath, _vmDataSource &src, _clsTls &settings, SocketParams &sp,
                           LogBase &log);
    // RETR into a local file, created (truncated) only after the server's 1xx reply.
    bool downloadToFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                        LogBase &log);
    // The choices and results of one file download (downloadToFile2).
    struct FileDownload {
        bool quiet = false;           // bulk operations: quieter log, no MDTM, skip flag
        bool createDirs = false;      // create the missing directories of the local path
        bool sharedOpen = false;      // open the local file without the exclusive lock
        bool deleteOnFailure = false; // a failed download removes the local file it wrote
        bool resetProgress = false;   // the announced size becomes the progress monitor's total
        long long bytesReceived = 0;  // out: bytes written to the local file
        bool skipped = false;         // out: the local file was in use or access was denied
    };
    // What one transfer reads from or writes to.
    struct TransferIo {
        _vmOutput *sink = nullptr;               // downloads and listings
        DataBuffer *memBuf = nullptr;            // a memory download's buffer (grown in advance)
        _vmDataSource *source = nullptr;         // uploads
        long long totalSize = 0;                 // an upload's size
        long long restartAt = 0;                 // REST offset sent before the command
        bool emptyOk = false;                    // a 2xx before any data is a success
        bool peerReset = false;                  // the server reset the upload's connection
        bool finalWhileAccepting = false;        // a final reply came while waiting in active mode
        bool resetProgress = false;              // the size found becomes the progress monitor's total
        // Runs once the 1xx reply has come, before the data (false aborts the transfer).
        const std::function<bool()> *onPreliminary = nullptr;
    };
    // RETR into a local file. The file is created, or with restartNext appended to from its
    // current size, only after the server's 1xx reply; up to six attempts after a 425
    // "Address already in use"; on success the local time is set from MDTM (not quiet).
    bool downloadToFile2(const char *remotePath, const char *localPath, _clsTls &settings, FileDownload &opts,
                         SocketParams &sp, LogBase &log);
    // The steps of downloadToFile2. chooseLocalAppend: true when the download appends to the
    // local file (restartNext and a local file of more than 0 bytes, whose size becomes
    // restartPosition); a missing file or a failed size clears restartNext and restartPosition.
    bool chooseLocalAppend(const char *localPath, bool show, LogBase &log);
    // On success: the local file's time from MDTM (when the server has it and not quiet).
    void setLocalTimeFromMdtm(const char *remotePath, const char *localPath, const FileDownload &opts, bool show,
                              SocketParams &sp, LogBase &log);
    // APPE of a local file.
    bool appendFromLocalFile(const char *remotePath, const char *localPath, _clsTls &settings, SocketParams &sp,
                             LogBase &log);
    // LIST, NLST or MLSD (cmd) of the argument (may be null) into out, as received.
    bool fetchListing(const char *cmd, const char *arg, _clsTls &settings, DataBuffer &out, SocketParams &sp,
                      LogBase &log);

    // ---- Listings (Ftp2Listing.cpp) ----
    // Chooses LIST, NLST or MLSD for the pattern, fetches, decodes to UTF-8 (out) and, unless
    // textOnly, parses into m_dir; an MLSD answered 500 is retried once with LIST or NLST and
    // then clears allowMlsd. A 550 is an empty listing; a listing that did not arrive whole
    // (timeout, abort, socket error, over 256 MiB) fails.
    bool fetchDirListing(const char *pattern, bool &allowMlsd, _clsTls &settings, bool quiet, StringBuffer &out,
                         bool textOnly, SocketParams &sp, LogBase &log);
    bool fetchDirListing2(const char *cmd, const char *arg, _clsTls &settings, bool quiet, bool &mlsdRejected,
                          StringBuffer &out, bool textOnly, SocketParams &sp, LogBase &log);
    // The remoteDir document (written also when the fetch failed; the result is the fetch's).
    bool getDirectoryAsXml(const char *pattern, bool &allowMlsd, _clsTls &settings, StringBuffer &out,
                           SocketParams &sp, LogBase &log);
    bool nlstXml(const char *pattern, _clsTls &settings, StringBuffer &out, SocketParams &sp, LogBase &log);
    // True at once while the cache is fresh; otherwise fetches listPattern with parsing.
    bool checkDirCache(bool &allowMlsd, _clsTls &settings, bool quiet, SocketParams &sp, LogBase &log,
                       StringBuffer &out);
    // Accessors by index over the cached entries (no network traffic).
    int getNumFilesAndDirs() const { return m_dir.size(); }
    bool getFilenameUtf8(int i, StringBuffer &out) const;
    bool getPermType(int i, StringBuffer &out) const;
    bool getPermissions(int i, StringBuffer &out) const;
    bool getOwner(int i, StringBuffer &out) const;
    bool getGroup(int i, StringBuffer &out) const;
    bool isSymbolicLink(int i, LogBase &log) const;
    bool isDirectory(int i) const;
    void getFileSizeStr(int i, StringBuffer &out) const;
    long long getFileSize64(int i) const;
    unsigned int getFileSize32(int i) const;
    bool getLastModifiedGmtTime(int i, VelmoraFileTime &t, LogBase &log) const;
    bool getLastAccessGmtTime(int i, VelmoraFileTime &t) const;
    bool getCreateGmtTime(int i, VelmoraFileTime &t) const;
    bool getLastModifiedLocalSysTime(int i, VelmoraSysTime &t, LogBase &log) const;
    bool getLastAccessLocalSysTime(int i, VelmoraSysTime &t) const;
    // A bad index gives the current local time and false.
    bool getCreateLocalSysTime(int i, VelmoraSysTime &t) const;
    int findFilenameUtf8(const char *name, bool caseSensitive) const { return m_dir.findFilename(name, caseSensitive); }
    // By name through the listing's hash: -1, respectively false, for a name it does not hold.
    long long getFileSizeByName64Utf8(const char *name) const;
    bool getLastModifiedLocalSysTimeByNameUtf8(const char *name, VelmoraSysTime &t, LogBase &log) const;
    bool getLastAccessLocalSysTimeByNameUtf8(const char *name, VelmoraSysTime &t) const;
    bool getCreateLocalSysTimeByNameUtf8(const char *name, VelmoraSysTime &t) const;
    // Parses an application's listing text into m_dir (the cache stays stale).
    void testParse(const StringBuffer &text, LogBase &log);

    // ---- State (see the header comment) ----
    DataBuffer m_secretKey;
    bool m_passive;
    bool m_modeZActive;
    bool m_binaryMode;
    bool m_serverTypeIsImage;
    bool m_ignoreRetrSize;
    bool m_skipTypeAfterLogin;
    bool m_ssl;
    unsigned int m_port;
    StringBuffer m_hostname;
    bool m_serverIsProFtpd;
    TlsSessionInfo m_controlTlsSession;
    long long m_restartPosition;
    bool m_indirectControl;
    StringBuffer m_indirectDestIp;
    bool m_useEpsv;
    bool m_useEpsvSetByApp;
    StringBuffer m_forcePortIpAddress;
    bool m_bindListenToPortIp;
    unsigned int m_allocateSize;
    XString m_username;
    vmSecureString m_password;
    XString m_account;
    bool m_connectVerified;
    FtpGreetingEnd m_greetingEnd;
    bool m_loginVerified;
    unsigned int m_setTimeMethod;
    bool m_bsd44Syst;
    bool m_keepSessionLog;
    bool m_controlIsExplicitTls;
    bool m_persistDataListenSocket;
    Socket2 *m_controlSocket;
    Socket2 *m_dataListenSocket;
    unsigned int m_idleTimeoutMs;
    unsigned int m_receiveTimeoutMs;
    int m_dataConnCount;
    unsigned int m_lastNoopTick;
    unsigned int m_noopsPending;
    // A command was sent whose final (2xx to 5xx) reply has not been read yet.
    bool m_finalReplyDue = false;
    bool m_largeFileMeasures;
    StringBuffer m_systReply;
    StringBuffer m_featReply;
    StringBuffer m_greeting;
    bool m_microsoftTls12Workaround;
    bool m_hasRestart, m_hasMdtm, m_hasMlst, m_hasMlsd, m_hasXcrc, m_hasModeZ, m_hasMfmt, m_hasSize;
    unsigned int m_activePortRangeStart;
    unsigned int m_activePortRangeEnd;
    bool m_partialTransfer;
    bool m_featUtf8;
    bool m_autoSetUseEpsv;
    bool m_passiveUseHostAddr;
    bool m_dirCacheFresh;
    bool m_useAuthTls;
    bool m_useAuthSsl;
    StringBuffer m_dirListingCharset;
    StringBuffer m_commandCharset;
    StringBuffer m_dataProtection;
    bool m_pbszSent;
    unsigned int m_sendBufferSize;
    // The byte counters and meters below are written by the transfer (on a background
    // transfer's thread) and read by pollers without the object's lock.
    std::atomic<long long> m_asyncBytesSent64;
    std::atomic<long long> m_asyncBytesReceived64;
    int m_lastDownloadStatusCode;
    StringBuffer m_lastDownloadStatusReply;
    unsigned int m_lastStatusCode;
    _tsStringBuffer m_lastReply;
    _tsStringBuffer m_listPattern;
    _tsStringBuffer m_sessionLog;
    // The reason code of the last failed connect (the socket layer's, 200, 201).
    unsigned int m_connectFailReason;
    // The trust source given to the TLS channel of every connection (null: the default trust).
    TlsTrustSource *m_trustSource;
    // Replies of the last transfer command: the first (1xx or a refusal) and the final one.
    int m_xferFirstCode;
    int m_xferFinalCode;
    StringBuffer m_xferReply;
    // The listing cache.
    FtpDirListing m_dir;
    bool m_preferNlst;
    // Line-ending rewrite of ASCII downloads (the CrlfMode of OutputPipeCrlf; 0 none).
    unsigned int m_crlfMode;
    bool m_restartNext;
    // The remote size found before a download, -1 when none was found.
    long long m_knownRemoteSize;
    bool m_autoXcrc;
    // Interval of the keep-alive NOOPs of long transfers (60000 ms; tests shorten it).
    unsigned int m_noopIntervalMs;
    // The last upload failed because the server refused it (a 4xx/5xx or a TLS refusal).
    bool m_uploadRefused;
    // The last data connection was refused (TLS refusal or a 4xx/5xx to the command).
    bool m_dataRefused;
    // The size the application set for progress (ProgressMonSize64; 0 none).
    long long m_progressMonSize64;
    // Live counters of the running download: percent of the expected size, bytes per second.
    std::atomic<unsigned int> m_asyncPercentDone;
    std::atomic<unsigned int> m_downloadTransferRate;
    std::atomic<unsigned int> m_uploadTransferRate;
    // Wait between the attempts of a file download after "Address already in use" (5000 ms;
    // tests shorten it).
    unsigned int m_retryWaitMs;

    static const char *const kNotConnectedText;
    static const char *const kNotConnectedMsg;

private:
    // The steps of runTransferIo (FtpTransferRun.h) use the engine's private commands.
    friend class FtpTransferRun;

    // Connection objects.
    Socket2 *newConnection(int tag, LogBase &log);
    void releaseControl();
    void releaseListen(const char *why, bool quiet, LogBase &log);
    // The reply bytes of one line (up to LF) within the line cap; false on error/timeout/cap.
    bool readLineCapped(DataBuffer &line, bool &overCap, SocketParams &sp, LogBase &log);
    void fireInfo(SocketParams &sp, const char *name, const char *value);
    bool simplePathCommandUtf8(const char *cmd, const char *path, bool quiet, bool retryWithoutSlash,
                               SocketParams &sp, LogBase &log);
    bool sizeCmdInner(const char *path, StringBuffer &size, SocketParams &sp, LogBase &log);
    // loginVerified, then the step after every login.
    bool loggedIn(SocketParams &sp, LogBase &log);
    // The connection check, then one command accepting 200 to 299.
    bool checkedCommand(const char *cmd, const char *arg, SocketParams &sp, LogBase &log);

    // Data connection steps (Ftp2Data.cpp).
    Socket2 *setupPassiveDataSocket(bool quiet, _clsTls &settings, SocketParams &sp, LogBase &log);
    // Its steps: EPSV or PASV (switching form once each way on a 500, waiting on a 421 "Could not
    // create socket"); the control connection's peer address (false when not known); the
    // connection to the EPSV port, or to the PASV address (or the control peer's).
    bool passiveCommand(bool quiet, int &code, StringBuffer &reply, SocketParams &sp, LogBase &log);
    bool controlAddress(StringBuffer &controlAddr);
    Socket2 *epsvConnect(bool quiet, _clsTls &settings, const StringBuffer &reply, const StringBuffer &controlAddr,
                         bool haveControlAddr, SocketParams &sp, LogBase &log);
    Socket2 *pasvConnect(bool quiet, _clsTls &settings, const StringBuffer &reply, const StringBuffer &controlAddr,
                         bool haveControlAddr, SocketParams &sp, LogBase &log);
    bool setupActiveDataSocket(bool quiet, _clsTls &settings, bool &refused521, bool &fallBackToPassive,
                               SocketParams &sp, LogBase &log);
    // Its steps: a listening socket (a fresh one unless persisted: bound in the ephemeral range
    // or the application's active port range); the port and the address to announce; PORT or
    // EPRT with its retries (kFtpPort... results).
    bool openDataListener(bool quiet, _clsTls &settings, const FtpActivePort &st, SocketParams &sp, LogBase &log);
    bool bindDataListener(bool quiet, _clsTls &settings, SocketParams &sp, LogBase &log);
    void portAnnouncement(bool quiet, const FtpActivePort &st, int &dataPort, StringBuffer &announce,
                          SocketParams &sp, LogBase &log);
    int sendPortCommand(bool quiet, FtpActivePort &st, int dataPort, StringBuffer &announce, bool &refused521,
                        bool &fallBackToPassive, SocketParams &sp, LogBase &log);
    Socket2 *acceptDataConnection(bool quiet, _clsTls &settings, FtpDataConnWait &wait, SocketParams &sp,
                                  LogBase &log);
    Socket2 *dataConnect(const char *host, int port, bool quick, bool quiet, _clsTls &settings, SocketParams &sp,
                         LogBase &log);
    // The transfer frame (FtpTransferRun.h): type, protection, data connection, command and
    // its first reply, TLS; then the data; then the final reply.
    bool runTransferIo(const char *cmd, const char *arg, int direction, _clsTls &settings, TransferIo &io,
                       SocketParams &sp, LogBase &log);
    bool sendNoopNoReply(LogBase &log);
    // Reads a download's data on after its announced size, until the server closes or no
    // more arrives; false after a timeout, an abort, a fatal error or a failed write.
    bool readOnAfterExpected(Socket2 &data, _vmOutput &counted, long long expected, bool &outputFailed,
                             SocketParams &sp, LogBase &log);
    bool retrWithRetry(const char *remotePath, _clsTls &settings, TransferIo &io, SocketParams &sp, LogBase &log);
    // The RETR attempts of downloadToFile2 into sink: up to six after a 425 "Address already in use".
    bool retrToFileAttempts(const char *remotePath, _clsTls &settings, FtpLazyFileSink &sink, FileDownload &opts,
                            bool show, SocketParams &sp, LogBase &log);
    // The pending restart offset (restartNext), consumed.
    long long takeRestart();

    _vmFtp2(const _vmFtp2 &) = delete;
    _vmFtp2 &operator=(const _vmFtp2 &) = delete;
};

// The time allowed to close a data connection and read the final reply: the idle timeout,
// and after an abort or a failed transfer at most 3 s (the idle timeout when it is 1 to 3000 ms).
unsigned ftpCloseTimeoutMs(unsigned idleTimeoutMs, bool afterTrouble);

} // namespace velmora
