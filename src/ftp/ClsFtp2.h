// ClsFtp2: the FTP client object. It owns one _vmFtp2 engine and holds what belongs to the
// object rather than to the engine: the FTP proxy, the automatic steps of the connect flow
// (AutoFix, SYST, FEAT, OPTS UTF8 ON), the tree-operation filters and the busy flag of a
// background transfer. Each public method runs in one frame: the object's lock, a log
// context named after the method, the busy check, a progress monitor and socket parameters
// built from the callback object, the engine work, then "Success." or "Failed.".
//
//   ClsFtp2.cpp          construction, properties, options, the shared frame helpers
//   ClsFtp2Connect.cpp   the connect flow, disconnect, TLS on the control channel, the cert
//   ClsFtp2Commands.cpp  single commands and the listing queries by index and by name
//   ClsFtp2Transfer.cpp  downloads and uploads of files, memory, text, builders and streams
//   ClsFtp2Settings.cpp  DetermineSettings and DetermineProxyMethod, settings found by trial
//   ClsFtp2Background.cpp  the one background transfer of the object, on a thread of its own
//
// Where this object goes beyond the plain reading of its description:
//   - AutoFix on port 21 never drops the security the application asked for: when it clears
//     Ssl and neither AuthTls nor AuthSsl is set, it sets AuthTls, so the login runs over
//     AUTH TLS instead of in the clear;
//   - the proxy password is held encrypted (vmSecureString) and never logged;
//   - DetermineSettings runs its TLS trials first and tries the non-secure ones only when no
//     TLS trial worked, so the password goes over a plain connection only when nothing else
//     can reach the server;
//   - a background transfer's thread holds a counted reference to the object for its run,
//     its running flag is atomic, and every operation that uses the connection refuses to
//     run beside it (the listing queries and the in-memory downloads included).
#pragma once

#include <atomic>

#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "foundation/WaitTime.h"
#include "foundation/XString.h"
#include "ftp/Ftp2.h"
#include "system/VelmoraSysTime.h"
#include "tls/TlsSettings.h"

namespace velmora {

class ClsBinData;
class ClsCert;
class ClsDateTime;
class ClsSecureString;
class ClsStream;
class ClsStringBuilder;
class ProgressEvent;
class ProgressMonitor;
class SocketParams;
class VelmoraFileTime;

class ClsFtp2;

// The log context of a public method: a fresh one (the method prologue, which clears the
// log) at the top level, a nested one while the settings detection runs its trials, so the
// trials' connects, listings and disconnects log into the detection's log.
class FtpEntryContext {
public:
    FtpEntryContext(ClsFtp2 &obj, const char *name);
    ~FtpEntryContext();

private:
    LogBase *m_log;
    FtpEntryContext(const FtpEntryContext &) = delete;
    FtpEntryContext &operator=(const FtpEntryContext &) = delete;
};

class ClsFtp2 : public _clsTls {
    friend class FtpEntryContext;
    // The steps of putTree2 (FtpPutTree.h) read the object's settings and results.
    friend class FtpPutTree;
    // The steps of downloadDir (FtpDownloadDir.h).
    friend class FtpDownloadDir;

public:
    ClsFtp2();
    ~ClsFtp2() override;
    static ClsFtp2 *createNewCls();
    void dotNetDispose() override;

    // ---- Properties (ClsFtp2.cpp) ----
    void get_Account(XString &out);
    void put_Account(XString &v);
    int get_ActivePortRangeStart() const { return (int)m_ftp.m_activePortRangeStart; }
    void put_ActivePortRangeStart(int v) { m_ftp.m_activePortRangeStart = (unsigned)v; }
    int get_ActivePortRangeEnd() const { return (int)m_ftp.m_activePortRangeEnd; }
    void put_ActivePortRangeEnd(int v) { m_ftp.m_activePortRangeEnd = (unsigned)v; }
    unsigned get_AllocateSize() const { return m_ftp.m_allocateSize; }
    void put_AllocateSize(unsigned v) { m_ftp.m_allocateSize = v; }
    bool get_AllowMlsd() const { return m_allowMlsd; }
    void put_AllowMlsd(bool b) { m_allowMlsd = b; }
    unsigned get_AsyncBytesReceived() const { return (unsigned)m_ftp.m_asyncBytesReceived64; }
    long long get_AsyncBytesReceived64() const { return m_ftp.m_asyncBytesReceived64; }
    void get_AsyncBytesReceivedStr(XString &out);
    unsigned get_AsyncBytesSent() const { return (unsigned)m_ftp.m_asyncBytesSent64; }
    long long get_AsyncBytesSent64() const { return m_ftp.m_asyncBytesSent64; }
    void get_AsyncBytesSentStr(XString &out);
    bool get_AsyncFinished() const { return !m_bgRunning; }
    void get_AsyncLog(XString &out);
    int get_AsyncPercentDone() const { return (int)m_ftp.m_asyncPercentDone; }
    bool get_AsyncSuccess() const { return m_asyncSuccess; }
    bool get_AuthSsl() const { return m_ftp.m_useAuthSsl; }
    void put_AuthSsl(bool b) { m_ftp.m_useAuthSsl = b; }
    bool get_AuthTls() const { return m_ftp.m_useAuthTls; }
    void put_AuthTls(bool b) { m_ftp.m_useAuthTls = b; }
    bool get_AutoFeat() const { return m_autoFeat; }
    void put_AutoFeat(bool b) { m_autoFeat = b; }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool b) { m_autoFix = b; }
    bool get_AutoGetSizeForProgress() const { return m_autoGetSizeForProgress; }
    void put_AutoGetSizeForProgress(bool b) { m_autoGetSizeForProgress = b; }
    bool get_AutoOptsUtf8() const { return m_autoOptsUtf8; }
    void put_AutoOptsUtf8(bool b) { m_autoOptsUtf8 = b; }
    bool get_AutoSetUseEpsv() const { return m_ftp.m_autoSetUseEpsv; }
    void put_AutoSetUseEpsv(bool b) { m_ftp.m_autoSetUseEpsv = b; }
    bool get_AutoSyst() const { return m_autoSyst; }
    void put_AutoSyst(bool b) { m_autoSyst = b; }
    bool get_AutoXcrc() const { return m_ftp.m_autoXcrc; }
    void put_AutoXcrc(bool b) { m_ftp.m_autoXcrc = b; }
    void get_CommandCharset(XString &out);
    void put_CommandCharset(XString &v);
    bool get_ConnectVerified() const { return m_ftp.m_connectVerified; }
    int get_CrlfMode() const { return (int)m_ftp.m_crlfMode; }
    void put_CrlfMode(int v) { m_ftp.m_crlfMode = (v >= 0 && v <= 3) ? (unsigned)v : 0; }
    void get_DataProtection(XString &out);
    void put_DataProtection(XString &v);
    void get_DirListingCharset(XString &out);
    void put_DirListingCharset(XString &v);
    int get_DownloadTransferRate() const { return (int)m_ftp.m_downloadTransferRate; }
    void get_ForcePortIpAddress(XString &out);
    void put_ForcePortIpAddress(XString &v);
    void get_Greeting(XString &out);
    bool get_HasModeZ() const { return m_ftp.m_hasModeZ; }
    bool get_HasRestart() const { return m_ftp.m_hasRestart; }
    bool get_HasXcrc() const { return m_ftp.m_hasXcrc; }
    void get_Hostname(XString &out);
    void put_Hostname(XString &v);
    int get_IdleTimeoutMs() const { return (int)m_ftp.m_idleTimeoutMs; }
    void put_IdleTimeoutMs(int v) { m_ftp.m_idleTimeoutMs = (unsigned)(v < 0 ? 0 : v); }
    bool get_IsConnected();
    bool CheckConnection(ProgressEvent *) { return get_IsConnected(); }
    bool get_KeepSessionLog() const { return m_ftp.m_keepSessionLog; }
    void put_KeepSessionLog(bool b) { m_ftp.m_keepSessionLog = b; }
    bool get_LargeFileMeasures() const { return m_ftp.m_largeFileMeasures; }
    void put_LargeFileMeasures(bool b) { m_ftp.m_largeFileMeasures = b; }
    void get_LastReply(XString &out);
    void get_ListPattern(XString &out);
    void put_ListPattern(XString &v);
    bool get_LoginVerified() const { return m_ftp.m_loginVerified; }
    bool get_PartialTransfer() const { return m_ftp.m_partialTransfer; }
    bool get_Passive() const { return m_ftp.m_passive; }
    void put_Passive(bool b) { m_ftp.m_passive = b; }
    bool get_PassiveUseHostAddr() const { return m_ftp.m_passiveUseHostAddr; }
    void put_PassiveUseHostAddr(bool b) { m_ftp.m_passiveUseHostAddr = b; }
    void get_Password(XString &out);
    void put_Password(XString &v);
    int get_Port() const { return (int)m_ftp.m_port; }
    void put_Port(int v) { if (v > 0) m_ftp.put_Port((unsigned)v); }
    bool get_PreferNlst() const { return m_ftp.m_preferNlst; }
    void put_PreferNlst(bool b) { m_ftp.m_preferNlst = b; }
    // Held by the engine, whose downloads read it.
    long long get_ProgressMonSize64() const { return m_ftp.m_progressMonSize64; }
    void put_ProgressMonSize64(long long v) { m_ftp.m_progressMonSize64 = v; }
    int get_ProgressMonSize() const;
    void put_ProgressMonSize(int v) { m_ftp.m_progressMonSize64 = v; }
    void get_ProxyHostname(XString &out);
    void put_ProxyHostname(XString &v);
    int get_ProxyMethod() const { return m_proxyMethod; }
    void put_ProxyMethod(int v) { if (v >= 0) m_proxyMethod = v; }
    void get_ProxyPassword(XString &out);
    void put_ProxyPassword(XString &v);
    int get_ProxyPort() const { return m_proxyPort; }
    void put_ProxyPort(int v) { m_proxyPort = v; }
    void get_ProxyUsername(XString &out);
    void put_ProxyUsername(XString &v);
    int get_ReadTimeout() const { return (int)(m_ftp.m_receiveTimeoutMs / 1000); }
    void put_ReadTimeout(int seconds) { m_ftp.m_receiveTimeoutMs = WaitTime::secondsToMsU(seconds); }
    bool get_RestartNext() const { return m_ftp.m_restartNext; }
    void put_RestartNext(bool b) { m_ftp.m_restartNext = b; }
    int get_SendBufferSize() const { return (int)m_ftp.m_sendBufferSize; }
    void put_SendBufferSize(int v);
    void get_SessionLog(XString &out);
    bool get_SkipFinalReply() const { return false; }
    void put_SkipFinalReply(bool) {}
    bool get_Ssl() const { return m_ftp.m_ssl; }
    void put_Ssl(bool b) { m_ftp.m_ssl = b; }
    bool get_SslServerCertVerified();
    bool get_SyncCreateAllLocalDirs() const { return m_syncCreateAllLocalDirs; }
    void put_SyncCreateAllLocalDirs(bool b) { m_syncCreateAllLocalDirs = b; }
    void get_SyncMustMatch(XString &out) { out.copyFromX(m_syncMustMatch); }
    void put_SyncMustMatch(XString &v) { m_syncMustMatch.copyFromX(v); }
    void get_SyncMustNotMatch(XString &out) { out.copyFromX(m_syncMustNotMatch); }
    void put_SyncMustNotMatch(XString &v) { m_syncMustNotMatch.copyFromX(v); }
    void get_SyncMustMatchDir(XString &out) { out.copyFromX(m_syncMustMatchDir); }
    void put_SyncMustMatchDir(XString &v) { m_syncMustMatchDir.copyFromX(v); }
    void get_SyncMustNotMatchDir(XString &out) { out.copyFromX(m_syncMustNotMatchDir); }
    void put_SyncMustNotMatchDir(XString &v) { m_syncMustNotMatchDir.copyFromX(v); }
    void get_SyncPreview(XString &out) { out.copyFromX(m_syncPreview); }
    void get_SyncedFiles(XString &out);
    void put_SyncedFiles(XString &v);
    int get_UploadTransferRate() const { return (int)m_ftp.m_uploadTransferRate; }
    bool get_UseEpsv() const { return m_ftp.m_useEpsv; }
    void put_UseEpsv(bool b) { m_ftp.put_UseEpsv(b); }
    void get_Username(XString &out);
    void put_Username(XString &v);

    bool SetOption(XString &keyword);
    bool SetPassword(ClsSecureString &pw);
    bool SetSecurePassword(ClsSecureString &pw) { return SetPassword(pw); }
    void ClearSessionLog() { m_ftp.clearSessionLog(); }
    void SetOldestDate(VelmoraSysTime &t) { m_oldestDate.copyFrom(t); }
    void ClearDirCache() { m_ftp.m_dirCacheFresh = false; }
    void TestParse(XString &text);
    void SleepMs(int ms);

    // ---- Connection (ClsFtp2Connect.cpp) ----
    bool Connect(ProgressEvent *ev);
    bool ConnectOnly(ProgressEvent *ev);
    bool LoginAfterConnectOnly(ProgressEvent *ev);
    bool Disconnect(ProgressEvent *ev);
    bool ConvertToTls(ProgressEvent *ev);
    bool ClearControlChannel(ProgressEvent *ev);
    ClsCert *GetSslServerCert();

    // ---- Commands and listing queries (ClsFtp2Commands.cpp) ----
    bool Noop(ProgressEvent *ev);
    bool Site(XString &params, ProgressEvent *ev);
    bool Quote(XString &cmd, ProgressEvent *ev);
    bool Syst(XString &out, ProgressEvent *ev);
    bool Feat(XString &out, ProgressEvent *ev);
    bool Stat(XString &out, ProgressEvent *ev);
    bool SendCommand(XString &cmd, XString &out, ProgressEvent *ev);
    bool RenameRemoteFile(XString &from, XString &to, ProgressEvent *ev);
    bool ChangeRemoteDir(XString &dir, ProgressEvent *ev);
    bool DeleteRemoteFile(XString &path, ProgressEvent *ev);
    bool RemoveRemoteDir(XString &dir, ProgressEvent *ev);
    bool CreateRemoteDir(XString &dir, ProgressEvent *ev);
    bool GetCurrentRemoteDir(XString &out, ProgressEvent *ev);
    bool SetTypeAscii(ProgressEvent *ev);
    bool SetTypeBinary(ProgressEvent *ev);
    bool SetModeZ(ProgressEvent *ev);
    bool SetRemoteFileDateTime(VelmoraSysTime &t, XString &remotePath, ProgressEvent *ev);
    bool SetRemoteFileDt(ClsDateTime &dt, XString &remotePath, ProgressEvent *ev);
    bool SetRemoteFileDateTimeStr(XString &rfc822, XString &remotePath, ProgressEvent *ev);

    int get_NumFilesAndDirs();
    int GetDirCount(ProgressEvent *ev);
    bool GetFilename(int index, XString &out, ProgressEvent *ev);
    bool GetIsDirectory(int index, ProgressEvent *ev);
    bool GetIsSymbolicLink(int index, ProgressEvent *ev);
    bool GetPermType(int index, XString &out, ProgressEvent *ev);
    bool GetPermissions(int index, XString &out, ProgressEvent *ev);
    bool GetOwner(int index, XString &out, ProgressEvent *ev);
    bool GetGroup(int index, XString &out, ProgressEvent *ev);
    int GetSize(int index, ProgressEvent *ev);
    long long GetSize64(int index, ProgressEvent *ev);
    bool GetSizeStr(int index, XString &out, ProgressEvent *ev);
    int GetSizeByName(XString &name, ProgressEvent *ev);
    long long GetSizeByName64(XString &name, ProgressEvent *ev);
    bool GetSizeStrByName(XString &name, XString &out, ProgressEvent *ev);
    bool GetLastModifiedTime(int index, VelmoraSysTime &out, ProgressEvent *ev);
    bool GetCreateTime(int index, VelmoraSysTime &out, ProgressEvent *ev);
    bool GetLastAccessTime(int index, VelmoraSysTime &out, ProgressEvent *ev);
    bool GetLastModifiedFTime(int index, VelmoraFileTime &out, ProgressEvent *ev);
    bool GetCreateFTime(int index, VelmoraFileTime &out, ProgressEvent *ev);
    bool GetLastAccessFTime(int index, VelmoraFileTime &out, ProgressEvent *ev);
    bool GetLastModifiedTimeByName(XString &name, VelmoraSysTime &out, ProgressEvent *ev);
    bool GetCreateTimeByName(XString &name, VelmoraSysTime &out, ProgressEvent *ev);
    bool GetLastAccessTimeByName(XString &name, VelmoraSysTime &out, ProgressEvent *ev);
    bool GetLastModifiedTimeStr(int index, XString &out, ProgressEvent *ev);
    bool GetLastModifiedTimeByNameStr(XString &name, XString &out, ProgressEvent *ev);
    ClsDateTime *GetLastModDt(int index, ProgressEvent *ev);
    ClsDateTime *GetLastModDtByName(XString &name, ProgressEvent *ev);
    ClsDateTime *GetCreateDt(int index, ProgressEvent *ev);
    ClsDateTime *GetCreateDtByName(XString &name, ProgressEvent *ev);
    ClsDateTime *GetLastAccessDt(int index, ProgressEvent *ev);
    ClsDateTime *GetLastAccessDtByName(XString &name, ProgressEvent *ev);
    bool GetXmlDirListing(XString &pattern, XString &out, ProgressEvent *ev);
    bool GetTextDirListing(XString &pattern, XString &out, ProgressEvent *ev);
    bool NlstXml(XString &pattern, XString &out, ProgressEvent *ev);

    // Internal routines shared with the transfers and the tree operations.
    long long getSize64ByName(XString &name, SocketParams &sp, LogBase &log);
    bool refreshDirCache(SocketParams &sp, bool quiet, LogBase &log);
    bool dirEntry(int index, SocketParams &sp, LogBase &log);
    // Splits a local path that may end in a wildcard name: an existing directory without
    // "*" gives itself and "*"; otherwise the parent of the final name and that name.
    static void parseFilePattern(XString &pathWithPattern, XString &dir, XString &pattern);

    // ---- Transfers (ClsFtp2Transfer.cpp) ----
    bool GetFile(XString &remotePath, XString &localPath, ProgressEvent *ev);
    bool GetRemoteFileBinaryData(XString &remotePath, DataBuffer &out, ProgressEvent *ev);
    bool GetFileBd(XString &remotePath, ClsBinData &bd, ProgressEvent *ev);
    bool GetRemoteFileTextData(XString &remotePath, XString &out, ProgressEvent *ev);
    bool GetRemoteFileTextC(XString &remotePath, XString &charset, XString &out, ProgressEvent *ev);
    bool GetFileSb(XString &remotePath, XString &charset, ClsStringBuilder &sb, ProgressEvent *ev);
    bool GetFileToStream(XString &remotePath, ClsStream &stream, ProgressEvent *ev);
    bool PutFile(XString &localPath, XString &remotePath, ProgressEvent *ev);
    bool AppendFile(XString &localPath, XString &remotePath, ProgressEvent *ev);
    bool PutFileFromBinaryData(XString &remotePath, DataBuffer &data, ProgressEvent *ev);
    bool PutFileBd(ClsBinData &bd, XString &remotePath, ProgressEvent *ev);
    bool PutFileFromTextData(XString &remotePath, XString &text, XString &charset, ProgressEvent *ev);
    bool PutFileSb(ClsStringBuilder &sb, XString &charset, bool includeBom, XString &remotePath,
                   ProgressEvent *ev);
    bool AppendFileFromBinaryData(XString &remotePath, DataBuffer &data, ProgressEvent *ev);
    bool AppendFileFromTextData(XString &remotePath, XString &text, XString &charset, ProgressEvent *ev);
    bool LargeFileUpload(XString &localPath, XString &remotePath, int chunkSize, ProgressEvent *ev);

    bool autoGetSizeForProgress(XString &remotePath, SocketParams &sp, long long &expected, LogBase &log);

    // ---- Settings found by trial (ClsFtp2Settings.cpp) ----
    bool DetermineSettings(XString &report, ProgressEvent *ev);
    int DetermineProxyMethod(ProgressEvent *ev);

    // ---- The background transfer (ClsFtp2Background.cpp) ----
    bool AsyncGetFileStart(XString &remotePath, XString &localPath);
    bool AsyncPutFileStart(XString &localPath, XString &remotePath);
    bool AsyncAppendFileStart(XString &localPath, XString &remotePath);
    void AsyncAbort();

    // ---- Tree upload, synchronisation and upload plans (ClsFtp2Sync.cpp, ClsFtp2PutTree.cpp,
    // ClsFtp2Plan.cpp; the tree download in ClsFtp2Tree.cpp and ClsFtp2DownloadDir.cpp) ----
    bool PutTree(XString &localRoot, ProgressEvent *ev);
    bool SyncRemoteTree(XString &localRoot, int mode, ProgressEvent *ev);
    bool SyncRemoteTree2(XString &localRoot, int mode, bool descend, bool previewOnly, ProgressEvent *ev);
    bool CreatePlan(XString &localRoot, XString &planOut, ProgressEvent *ev);
    bool PutPlan(XString &plan, XString &doneListPath, ProgressEvent *ev);
    void SetOldestDateStr(XString &rfc822);

    // ---- Tree download, deletion and multi-file transfers (ClsFtp2Tree.cpp, ClsFtp2Multi.cpp) ----
    bool DownloadTree(XString &localRoot, ProgressEvent *ev);
    bool SyncLocalTree(XString &localRoot, int mode, ProgressEvent *ev);
    bool SyncLocalDir(XString &localRoot, int mode, ProgressEvent *ev);
    bool SyncDeleteRemote(XString &localRoot, ProgressEvent *ev);
    bool DirTreeXml(XString &out, ProgressEvent *ev);
    bool DeleteTree(ProgressEvent *ev);
    int DeleteMatching(XString &remotePattern, ProgressEvent *ev);
    int MGetFiles(XString &remotePattern, XString &localDir, ProgressEvent *ev);
    int MPutFiles(XString &localPattern, ProgressEvent *ev);
    bool GetCreateTimeStr(int index, XString &out, ProgressEvent *ev);
    bool GetLastAccessTimeStr(int index, XString &out, ProgressEvent *ev);
    bool GetCreateTimeByNameStr(XString &name, XString &out, ProgressEvent *ev);
    bool GetLastAccessTimeByNameStr(XString &name, XString &out, ProgressEvent *ev);

    // Internal routines of the tree operations.
    bool putTree2(XString &localRoot, XString &planOut, bool planOnly, int mode, bool previewOnly, bool recursive,
                  int &refusedCount, ProgressEvent *ev, LogBase &log);
    bool downloadDir(XString &localRoot, const char *relDir, int mode, bool recursive, FileMatchingSpec &spec,
                     ProgressEvent *ev, StringBuffer *xml, LogBase &log);
    bool deleteDir(const char *relDir, SocketParams &sp, ProgressEvent *ev, LogBase &log);
    bool descendInto(const StringBuffer &name, SocketParams &sp, LogBase &log, const std::function<bool()> &work);
    bool syncLocalTree(XString &localRoot, int mode, bool recursive, LogBase &log, ProgressEvent *ev);
    bool downloadTreeRun(XString &localRoot, int mode, bool recursive, bool createRoot, StringBuffer *xml,
                         ProgressEvent *ev, LogBase &log);
    void buildSyncSpec(FileMatchingSpec &spec);
    bool oldestDateSet() const;
    bool listedDirectory(const char *name);
    void oldestDateAsFileTime(VelmoraFileTime &out) const;
    bool uploadWanted(int mode, const StringBuffer &localPath, const StringBuffer &name, LogBase &log);
    bool uploadOneFile(const char *remoteName, const char *localPath, const char *retryCtx, bool retrySleepFirst,
                       bool &refused, SocketParams &sp, LogBase &log);
    // True (with the reason logged) for a listed name that is empty, "." or "..", or holds
    // "/", "\\" or NUL: such a name could lead a path or a CWD out of the tree.
    static bool unsafeListedName(const StringBuffer &name, LogBase &log);
    // ---- end of the tree operations ----

    // The engine (tests and the public handle reach its state through it).
    _vmFtp2 &engine() { return m_ftp; }
    // Marks a background transfer as running (the busy flag).
    void setBackgroundRunning(bool b) { m_bgRunning = b; }
    // Called when the application lets its handle go: a running background transfer is
    // asked to stop (it still ends on its own thread, which frees the object when its
    // reference is the last).
    void abortBackgroundTransfer();

    static const int kDefaultSendBufferSize = 65536;

protected:
    // Frame helpers (ClsFtp2.cpp).
    bool busyCheck(LogBase &log);
    void logProgressState(ProgressEvent *ev, LogBase &log);
    void logServerInfo(LogBase &log);
    void forcePassiveForHttpProxy(LogBase &log);

private:
    bool connectFlow(bool doConnect, bool doLogin, const char *ctxName, ProgressEvent *ev);
    bool connectFlowInner(bool doConnect, bool doLogin, ProgressEvent *ev);
    void autoFix(LogBase &log);
    bool simpleFrame(const char *name, ProgressEvent *ev, bool resultLine,
                     bool (*fn)(ClsFtp2 &self, SocketParams &sp, LogBase &log, void *ctx), void *ctx);
    bool downloadToOutput(const char *ctxName, XString &remotePath, DataBuffer &out, ProgressEvent *ev);
    bool uploadBytes(const char *ctxName, XString &remotePath, DataBuffer &data, bool append, ProgressEvent *ev);
    unsigned logTimeoutsAndStart();
    bool listingPrologue(bool serverInfo, ProgressEvent *ev, XString &out);
    bool textToBytes(XString &text, XString &charset, DataBuffer &out, LogBase &log);
    bool timeQuery(int which, int index, XString *name, VelmoraFileTime &out, SocketParams &sp, LogBase &log);
    bool timeByIndex(const char *name, int which, int index, VelmoraSysTime &out, ProgressEvent *ev);
    bool timeByName(const char *name, int which, XString &fileName, VelmoraSysTime &out, ProgressEvent *ev);
    bool fileTimeByIndex(const char *name, int which, int index, VelmoraFileTime &out, ProgressEvent *ev);
    // Settings detection (ClsFtp2Settings.cpp).
    bool settingsTrial(int trial, SocketParams &sp, LogBase &log);
    // Background transfer (ClsFtp2Background.cpp).
    bool startBackground(int kind, const char *ctxName, XString &remotePath, XString &localPath);
    void runBackground(int kind);

    _vmFtp2 m_ftp;
    // A background transfer runs: written by the starting call and by the thread, read
    // without the lock by AsyncFinished and the busy checks.
    std::atomic<bool> m_bgRunning;
    // False while the settings detection runs its trials (nested log contexts).
    bool m_topLevelContexts;
    // The background transfer: its paths, its progress monitor (no event sink).
    XString m_asyncRemotePath;
    XString m_asyncLocalPath;
    ProgressMonitor *m_asyncPm;
    unsigned m_lastKeepAliveTick;
    bool m_autoFix;
    bool m_autoFeat;
    bool m_autoSyst;
    bool m_autoOptsUtf8;
    bool m_allowMlsd;
    XString m_syncedFiles;
    std::atomic<bool> m_asyncSuccess;
    _vmLogger m_asyncLog;
    bool m_autoGetSizeForProgress;
    XString m_syncPreview;
    VelmoraSysTime m_oldestDate;
    int m_proxyMethod;
    int m_proxyPort;
    XString m_proxyHostname;
    XString m_proxyUsername;
    vmSecureString m_proxyPassword;
    DataBuffer m_proxyPasswordKey;
    XString m_syncMustMatch;
    XString m_syncMustNotMatch;
    XString m_syncMustMatchDir;
    XString m_syncMustNotMatchDir;
    bool m_syncCreateAllLocalDirs;

    ClsFtp2(const ClsFtp2 &) = delete;
    ClsFtp2 &operator=(const ClsFtp2 &) = delete;
};

} // namespace velmora
