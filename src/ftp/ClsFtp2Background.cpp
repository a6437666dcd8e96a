// ClsFtp2: the one background transfer of the object (a download, an upload or an append),
// started on a detached thread of its own, polled through AsyncFinished, AsyncSuccess, the
// byte counters and AsyncLog, and stopped through AsyncAbort.
//
// Lifetime: the thread holds one counted reference to the object for its whole run, so the
// object outlives the transfer even when the application lets its handle go meanwhile
// (the handle's destruction asks the transfer to stop); the last release, the
// application's or the finishing thread's, frees the object.
//
// Locks: the transfer runs without the object's lock, on the engine the object owns. The
// running flag is atomic; every operation that uses the connection refuses to run while it
// is raised ("Asynchronous FTP operation already in progress."), so the engine has one user
// at a time. The byte counters and meters are atomic too; the background log has its own
// lock.
#include "ftp/ClsFtp2.h"

#include "foundation/DetachedThread.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"

namespace velmora {

namespace {

enum BgKind { kBgGet = 0, kBgPut = 1, kBgAppend = 2 };

const char *const kBgContexts[3] = {"AsyncGetFile", "AsyncPutFile", "AsyncAppendFile"};

} // namespace

bool ClsFtp2::startBackground(int kind, const char *ctxName, XString &remotePath, XString &localPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, ctxName);
    if (!busyCheck(m_log))
        return false;
    if (!m_asyncPm) {
        m_log.LogError("Failed to start thread");
        return false;
    }
    m_log.LogDataX("remoteFilepath", remotePath);
    m_log.LogDataX("localFilepath", localPath);
    m_asyncRemotePath.copyFromX(remotePath);
    m_asyncLocalPath.copyFromX(localPath);
    StringBuffer debugPath;
    m_log.get_DebugLogFilePathUtf8(debugPath);
    m_asyncLog.put_DebugLogFilePathUtf8(debugPath.getString());
    m_asyncLog.m_verboseLogging = m_log.m_verboseLogging;

    m_bgRunning = true;
    if (kind == kBgGet) {
        m_ftp.m_asyncBytesReceived64 = 0;
        m_ftp.m_downloadTransferRate = 0;
        m_ftp.m_asyncPercentDone = 0;
    } else {
        m_ftp.m_asyncBytesSent64 = 0;
        m_ftp.m_uploadTransferRate = 0;
    }
    // The thread's reference, released when it ends.
    incRefCount();
    if (!startDetachedThread([this, kind] { runBackground(kind); })) {
        m_bgRunning = false;
        decRefCount();
        m_log.LogError("Failed to start thread");
        return false;
    }
    logSuccessFailure(true);
    return true;
}

void ClsFtp2::runBackground(int kind)
{
    if (checkObjectValidity()) {
        try {
            m_bgRunning = true;
            _vmLogger &log = m_asyncLog;
            enterContextBase2(kBgContexts[kind], log);
            bool ok = false;
            if (kind == kBgGet) {
                m_asyncPm->clearAbort();
                SocketParams sp(m_asyncPm);
                long long expected = -1;
                autoGetSizeForProgress(m_asyncRemotePath, sp, expected, log);
                if (sp.hasAnyError()) {
                    log.LogError("Failed.");
                } else {
                    m_asyncPm->clearAbort();
                    m_ftp.m_asyncPercentDone = 0;
                    m_ftp.m_asyncBytesReceived64 = 0;
                    forcePassiveForHttpProxy(log);
                    _vmFtp2::FileDownload opts;
                    opts.sharedOpen = m_log.m_uncommonOptions.containsSubstringNoCase("OpenNonExclusive");
                    SocketParams sp2(m_asyncPm);
                    ok = m_ftp.downloadToFile2(m_asyncRemotePath.getUtf8(), m_asyncLocalPath.getUtf8(), *this, opts,
                                               sp2, log);
                    logSuccessFailure2(ok, log);
                }
            } else {
                forcePassiveForHttpProxy(log);
                m_asyncPm->clearAbort();
                m_asyncSuccess = false;
                m_ftp.m_asyncBytesSent64 = 0;
                SocketParams sp(m_asyncPm);
                if (kind == kBgPut)
                    ok = m_ftp.uploadFromLocalFile(m_asyncRemotePath.getUtf8(), m_asyncLocalPath.getUtf8(), *this, sp,
                                                   log);
                else
                    ok = m_ftp.appendFromLocalFile(m_asyncRemotePath.getUtf8(), m_asyncLocalPath.getUtf8(), *this, sp,
                                                   log);
                logSuccessFailure2(ok, log);
            }
            m_asyncSuccess = ok;
            log.LeaveContext();
        } catch (...) {
            m_asyncSuccess = false;
        }
        m_bgRunning = false;
    }
    // The thread's reference; the last one frees the object.
    decRefCount();
}

bool ClsFtp2::AsyncGetFileStart(XString &remotePath, XString &localPath)
{
    return startBackground(kBgGet, "AsyncGetFileStart", remotePath, localPath);
}

bool ClsFtp2::AsyncPutFileStart(XString &localPath, XString &remotePath)
{
    return startBackground(kBgPut, "AsyncPutFileStart", remotePath, localPath);
}

bool ClsFtp2::AsyncAppendFileStart(XString &localPath, XString &remotePath)
{
    return startBackground(kBgAppend, "AsyncAppendFileStart", remotePath, localPath);
}

void ClsFtp2::AsyncAbort()
{
    CritSecExitor cs(this);
    if (m_asyncPm)
        m_asyncPm->forceAsyncAbort();
}

void ClsFtp2::abortBackgroundTransfer()
{
    if (checkObjectValidity() && m_bgRunning && m_asyncPm)
        m_asyncPm->forceAsyncAbort();
}

} // namespace velmora
