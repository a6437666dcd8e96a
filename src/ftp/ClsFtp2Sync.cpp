// ClsFtp2: copying a local directory tree to the server. PutTree uploads everything,
// SyncRemoteTree and SyncRemoteTree2 upload what a synchronisation mode selects, CreatePlan
// writes the same walk as a replayable plan (ClsFtp2Plan.cpp replays it). All four run
// putTree2 (ClsFtp2PutTree.cpp): a depth-first walk of the local tree that mirrors each
// directory under the remote current directory, decides per file from the cached remote
// listing, and records what it did in SyncedFiles or SyncPreview. This file holds the choices
// per file and the frame of the four callers.
//
// Where the walk goes beyond the plain reading of its description:
//   - a preview run changes the server in no way: it sends no MKD, and a directory missing on
//     the server is not entered (no CWD, no listing); its files are decided as missing;
//   - an upload the server refused (a 4xx/5xx reply or a TLS refusal of the data connection)
//     is counted like a 550 refusal: the walk goes on and the file is not in SyncedFiles.
#include "ftp/ClsFtp2.h"

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "ftp/FtpPlan.h"
#include "net/SocketParams.h"
#include "system/FileList.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "system/VelmoraFileTime.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace velmora {

namespace {

// The local time aligned to the precision of a remote listing time.
void alignToRemotePrecision(VelmoraFileTime &local, const VelmoraFileTime &remote, LogBase &log)
{
    if (!remote.m_hasTime) {
        if (log.m_verboseLogging)
            log.LogInfo("No remote date/time available.");
        // Listing dates are local calendar dates: local midnight of the same local day.
        long long localSecs = gmtUnixToLocalUnix(local.m_unixTime);
        long long midnight = localSecs - (((localSecs % 86400) + 86400) % 86400);
        local.m_unixTime -= (localSecs - midnight);
    } else if (!remote.m_hasSeconds) {
        local.m_unixTime -= ((local.m_unixTime % 60) + 60) % 60;
    }
}

} // namespace

void ClsFtp2::buildSyncSpec(FileMatchingSpec &spec)
{
    spec.m_mustMatch.copyFromX(m_syncMustMatch);
    spec.m_mustNotMatch.copyFromX(m_syncMustNotMatch);
    spec.m_mustMatchDir.copyFromX(m_syncMustMatchDir);
    spec.m_mustNotMatchDir.copyFromX(m_syncMustNotMatchDir);
    spec.rebuildMustMatchArrays();
}

// True when the cached listing holds a directory (or a link) of exactly this name.
bool ClsFtp2::listedDirectory(const char *name)
{
    int n = m_ftp.getNumFilesAndDirs();
    int i = m_ftp.m_dir.dirHashLookup(name);
    const FtpDirListing &dir = m_ftp.m_dir;
    const char *found = dir.name(i);
    if (found && strcmp(found, name) == 0 && (dir.isDirectory(i) || dir.isSymbolicLink(i)))
        return true;
    // A file and a directory of the same name: the hash holds one of them.
    for (int k = 0; found && k < n; ++k) {
        const char *e = dir.name(k);
        if (e && strcmp(e, name) == 0 && (dir.isDirectory(k) || dir.isSymbolicLink(k)))
            return true;
    }
    return false;
}

bool ClsFtp2::oldestDateSet() const { return m_oldestDate.m_day != 0; }

void ClsFtp2::oldestDateAsFileTime(VelmoraFileTime &out) const { m_oldestDate.toFileTime_gmt(out); }

// The upload decision for a local file (full path localPath, name) against the cached
// listing of the current remote directory.
bool ClsFtp2::uploadWanted(int mode, const StringBuffer &localPath, const StringBuffer &name, LogBase &log)
{
    if (mode < 1 || mode > 5)
        return true;
    int idx = m_ftp.findFilenameUtf8(name.getString(), true);
    if (idx < 0) {
        if (log.m_verboseLogging)
            log.LogInfo("remote file does not yet exist.");
        return mode != 3;
    }
    if (mode == 1)
        return false;
    bool notNewer = false;
    bool tooOld = false;
    if (mode != 4) {
        VelmoraFileTime remote;
        VelmoraFileTime local;
        XString lp;
        lp.appendSbUtf8(localPath);
        if (!m_ftp.getLastModifiedGmtTime(idx, remote, log)) {
            log.LogError("Failed to get remote last-mod time.");
            log.LogDataSb("filename", name);
            notNewer = true;
        } else if (!FileSys::GetFileLastModTimeGmt(lp, local, nullptr)) {
            log.LogError("Failed to get local last-mod time.");
            log.LogDataSb("localPath", localPath);
            notNewer = true;
        } else {
            alignToRemotePrecision(local, remote, log);
            if (VelmoraFileTime::compareFileTimeNearestSec(local, remote) <= 0 || local.m_unixTime - remote.m_unixTime < 1) {
                if (log.m_verboseLogging)
                    log.LogInfo("File is older and will not upload.");
                notNewer = true;
            }
            if (oldestDateSet()) {
                VelmoraFileTime oldest;
                oldestDateAsFileTime(oldest);
                if (oldest.m_unixTime > local.m_unixTime) {
                    if (log.m_verboseLogging)
                        log.LogInfo("File is tool old to upload.");
                    tooOld = true;
                }
            }
        }
        if (mode == 2 || mode == 3)
            return !notNewer && !tooOld;
        if (tooOld)
            notNewer = true;
    }
    // Size check (modes 4 and 5).
    bool sizeOk = false;
    long long localSize = FileSys::fileSizeUtf8_64(localPath.getString(), nullptr, sizeOk);
    if (!sizeOk)
        return true;
    long long remoteSize = m_ftp.getFileSize64(idx);
    bool haveRemoteSize = m_ftp.m_dir.name(idx) != nullptr && remoteSize >= 0;
    if (!haveRemoteSize) {
        log.LogError("Failed to get remote file size.");
        log.LogDataSb("remotePath", name);
    }
    bool differ = haveRemoteSize && remoteSize != localSize;
    if (differ && log.m_verboseLogging)
        log.LogInfo("remote file has a different size.");
    if (mode == 4)
        return differ;
    return differ || !notNewer;
}

// One upload with the single advised retry. refused: the server refused the file.
bool ClsFtp2::uploadOneFile(const char *remoteName, const char *localPath, const char *retryCtx, bool retrySleepFirst,
                            bool &refused, SocketParams &sp, LogBase &log)
{
    refused = false;
    bool ok = m_ftp.uploadFromLocalFile(remoteName, localPath, *this, true, sp, log);
    if (!ok && !sp.m_aborted && !m_ftp.m_uploadRefused &&
        (m_ftp.m_xferFirstCode == 425 || m_ftp.m_xferFirstCode == 426 || m_ftp.m_xferFinalCode == 426) &&
        m_ftp.isConnected(false, false, sp, log)) {
        if (retrySleepFirst)
            Psdk::sleepMs(200);
        LogContextExitor ctx(log, retryCtx);
        if (!retrySleepFirst)
            Psdk::sleepMs(200);
        ok = m_ftp.uploadFromLocalFile(remoteName, localPath, *this, true, sp, log);
    }
    if (!ok) {
        int code = m_ftp.m_xferFinalCode ? m_ftp.m_xferFinalCode : m_ftp.m_xferFirstCode;
        refused = m_ftp.m_xferFirstCode == 550 || code == 550 || m_ftp.m_uploadRefused;
        if (sp.m_aborted || !m_ftp.isConnected(false, false, sp, log))
            refused = false;
    }
    return ok;
}

// The frame of the four putTree2 callers: lock, context, SyncedFiles cleared unless a plan is
// made, the run, the result line.
static bool putTreeFrame(ClsFtp2 &obj, const char *name, bool logDirPath, XString &localRoot, XString &planOut,
                         bool planOnly, int mode, bool previewOnly, bool recursive, ProgressEvent *ev)
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    if (!planOnly) {
        if (logDirPath)
            obj.mlog().LogDataX("localDirPath", localRoot);
        XString empty;
        obj.put_SyncedFiles(empty);
    }
    int refused = 0;
    bool ok = obj.putTree2(localRoot, planOut, planOnly, mode, previewOnly, recursive, refused, ev, obj.mlog());
    ClsBase::logSuccessFailure2(ok, obj.mlog());
    return ok;
}

bool ClsFtp2::PutTree(XString &localRoot, ProgressEvent *ev)
{
    XString planOut;
    return putTreeFrame(*this, "PutTree", false, localRoot, planOut, false, 0, false, true, ev);
}

bool ClsFtp2::SyncRemoteTree(XString &localRoot, int mode, ProgressEvent *ev)
{
    XString planOut;
    return putTreeFrame(*this, "SyncRemoteTree", true, localRoot, planOut, false, mode, false, true, ev);
}

bool ClsFtp2::SyncRemoteTree2(XString &localRoot, int mode, bool descend, bool previewOnly, ProgressEvent *ev)
{
    XString planOut;
    return putTreeFrame(*this, "SyncRemoteTree2", true, localRoot, planOut, false, mode, previewOnly, descend, ev);
}

bool ClsFtp2::CreatePlan(XString &localRoot, XString &planOut, ProgressEvent *ev)
{
    return putTreeFrame(*this, "CreatePlan", false, localRoot, planOut, true, 0, false, true, ev);
}

void ClsFtp2::SetOldestDateStr(XString &rfc822)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetOldestDateStr");
    VelmoraSysTime t;
    if (t.setFromRfc822String(rfc822.getUtf8(), m_log))
        SetOldestDate(t);
}

} // namespace velmora
