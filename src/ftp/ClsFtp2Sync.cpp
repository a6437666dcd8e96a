// ClsFtp2: copying a local directory tree to the server. PutTree uploads everything,
// SyncRemoteTree and SyncRemoteTree2 upload what a synchronisation mode selects, CreatePlan
// writes the same walk as a replayable plan (ClsFtp2Plan.cpp replays it). All four run
// putTree2: a depth-first walk of the local tree that mirrors each directory under the remote
// current directory, decides per file from the cached remote listing, and records what it did
// in SyncedFiles or SyncPreview.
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

// The keep-alive of the tree measuring: a NOOP once a minute keeps the control connection.
class TreeSizeKeepAlive : public _vmTreeSizeCb {
public:
    TreeSizeKeepAlive(_vmFtp2 &ftp, unsigned &lastTick, SocketParams &sp) : m_ftp(ftp), m_lastTick(lastTick), m_sp(sp)
    {
    }
    bool _treeSize_cb(LogBase &log) override
    {
        unsigned now = Psdk::getTickCount();
        if (now - m_lastTick < 60000)
            return true;
        m_lastTick = now;
        LogNull quiet;
        m_ftp.noop(m_sp, quiet);
        (void)log;
        return true;
    }

private:
    _vmFtp2 &m_ftp;
    unsigned &m_lastTick;
    SocketParams &m_sp;
};

void slashes(StringBuffer &s) { s.replaceCharUtf8('\\', '/'); }

void backslashes(const StringBuffer &s, StringBuffer &out)
{
    out.setString(s);
    out.replaceCharUtf8('/', '\\');
}

void collapseDoubleSlashes(StringBuffer &s)
{
    while (s.containsSubstring("//"))
        s.replaceAllOccurances("//", "/");
}

// base joined by "/" with rel, doubled "/" collapsed, no trailing "/" (but "/" stays "/").
void joinRemote(const StringBuffer &base, const StringBuffer &rel, StringBuffer &out)
{
    out.setString(base);
    if (rel.getSize()) {
        out.appendChar('/');
        out.append(rel);
    }
    collapseDoubleSlashes(out);
    while (out.getSize() > 1 && out.lastChar() == '/')
        out.shorten(1);
}

// The part of path below root (both with "/" separators), drive letters ignored.
void belowRoot(const StringBuffer &path, const StringBuffer &root, StringBuffer &out)
{
    StringBuffer p(path), r(root);
    if (p.getSize() >= 2 && p.charAt(1) == ':')
        p.removeChunk(0, 2);
    if (r.getSize() >= 2 && r.charAt(1) == ':')
        r.removeChunk(0, 2);
    out.clear();
    if (p.beginsWith(r.getString()))
        out.append(p.getString() + r.getSize());
    else
        out.append(p);
    while (out.beginsWith("/"))
        out.removeChunk(0, 1);
    while (out.getSize() && out.lastChar() == '/')
        out.shorten(1);
}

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

bool ClsFtp2::putTree2(XString &localRootX, XString &planOut, bool planOnly, int mode, bool previewOnly,
                       bool recursive, int &refusedCount, ProgressEvent *ev, LogBase &log)
{
    log.LogDataX("localRootDir", localRootX);
    FileMatchingSpec spec;
    buildSyncSpec(spec);
    logProgressState(ev, log);
    static const char *const modeLines[6] = {"mode 0: Upload all files.",
                                             "mode 1: Upload only missing files.",
                                             "mode 2: Upload missing and newer files.",
                                             "mode 3: Upload only newer (already existing) files.",
                                             "mode 4: Upload missing or files with size differences.",
                                             "mode 5: Upload missing, newer, or files with size differences."};
    if (mode >= 0 && mode <= 5)
        log.LogInfo(modeLines[mode]);
    if ((mode == 4 || mode == 5) && !m_ftp.m_binaryMode) {
        log.LogInfo("Warning: The current transfer mode is ASCII.");
        log.LogInfo("Synchronized files may still be different in size because of possible line-ending changes "
                    "caused by this transfer mode.");
    }
    refusedCount = 0;
    bool relativeMode = false;
    if (m_ftp.m_greeting.containsSubstring("WS_FTP")) {
        relativeMode = true;
        log.LogInfo("Detected WS_FTP server, using relative paths..");
    }
    forcePassiveForHttpProxy(log);
    m_syncPreview.clear();
    if (!busyCheck(log))
        return false;

    log.LogDataLong("PlanOnly", planOnly ? 1 : 0);
    log.LogDataLong("Mode", mode);
    log.LogDataLong("PreviewOnly", previewOnly ? 1 : 0);
    log.LogDataLong("RecursiveDescend", recursive ? 1 : 0);
    StringBuffer savedPattern;
    m_ftp.m_listPattern.toSb(savedPattern);
    planOut.clear();
    StringBuffer plan;

    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    log.LogDataBool("autoGetSizeForProgress", m_autoGetSizeForProgress);
    if (ev && m_autoGetSizeForProgress) {
        m_lastKeepAliveTick = Psdk::getTickCount();
        long long total = 0;
        unsigned numFiles = 0, numDirs = 0;
        bool aborted = false;
        TreeSizeKeepAlive cb(m_ftp, m_lastKeepAliveTick, sp);
        bool sized = _vmFileList::treeSize(localRootX, recursive, spec, total, numFiles, numDirs, &cb, ev,
                                           (unsigned)m_heartbeatMs.load(), aborted, log);
        if (aborted) {
            log.LogError("Aborted by application");
            return false;
        }
        if (sized)
            pmp.reInitializePm(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), total);
        else
            log.LogError("Failed to get summed size of directory tree.");
        log.LogDataLong("FileCount", (long)numFiles);
        log.LogDataLong("DirCount", (long)numDirs);
        log.LogDataInt64("TotalSizeInBytes", total);
        pmp.progressReset(sized ? total : 0, log);
    }

    // Local root forms.
    StringBuffer rootDir(localRootX.getUtf8());
    rootDir.trim2();
    slashes(rootDir);
    if (rootDir.lastChar() != '/')
        rootDir.appendChar('/');
    StringBuffer rootNoDrive(rootDir);
    if (rootNoDrive.getSize() >= 2 && rootNoDrive.charAt(1) == ':')
        rootNoDrive.removeChunk(0, 2);
    bool unsure = false;
    XString rootCheck;
    rootCheck.appendSbUtf8(rootDir);
    bool dirFailed = false;
    if (!FileSys::fileExistsX(rootCheck, unsure, nullptr) || !FileSys::IsExistingDirectory(rootCheck, dirFailed, nullptr)) {
        log.LogError("Directory not accessible. Check to make sure the local directory exists.");
        log.LogDataSb("directory", rootDir);
        log.LogError("Failed.");
        return false;
    }
    StringBuffer remoteBase;
    if (!m_ftp.pwd(false, remoteBase, sp, log))
        return false;
    slashes(remoteBase);
    log.LogDataSb("remoteBaseDir", remoteBase);
    log.LogDataSb("initialCurrentRemoteDir", remoteBase);
    StringBuffer tracked(remoteBase);
    if (tracked.lastChar() != '/')
        tracked.appendChar('/');

    // The text that relative SyncedFiles lines are taken from.
    StringBuffer syncedPrefix(localRootX.getUtf8());
    slashes(syncedPrefix);

    bool ok = true;
    bool skipClosing = false;
    std::vector<StringBuffer> pending;
    pending.emplace_back(rootDir);
    // Preview: remote directories known to be missing (never entered, never created).
    std::set<std::string> missingRemote;
    while (ok && !pending.empty()) {
        StringBuffer dir(pending.back());
        pending.pop_back();
        StringBuffer rel, remoteDir;
        belowRoot(dir, rootDir, rel);
        joinRemote(remoteBase, rel, remoteDir);
        StringBuffer dirBs;
        backslashes(dir, dirBs);
        bool skip = false;
        // True when the directory exists on the server (a preview does not create it).
        bool remoteExists = true;
        if (planOnly) {
            if (ev)
                ev->pevFtpVerifyUploadDir(dirBs.getString(), skip);
            if (skip)
                continue;
            plan.append("c,");
            plan.append(remoteDir);
            plan.append("\r\n");
        } else {
            if (ev)
                ev->pevFtpVerifyUploadDir(remoteDir.getString(), skip);
            if (skip)
                continue;
            StringBuffer want(remoteDir);
            if (want.lastChar() != '/')
                want.appendChar('/');
            if (previewOnly && missingRemote.count(std::string(remoteDir.getString()))) {
                // Known from the parent's listing: not on the server, so not entered.
                remoteExists = false;
                if (log.m_verboseLogging) {
                    log.LogInfo("Remote directory does not exist yet.");
                    log.LogDataSb("dir", remoteDir);
                }
            } else if (!tracked.equals(want)) {
                bool cwdOk;
                LogNull quietLog;
                LogBase &cwdLog = previewOnly ? (LogBase &)quietLog : log;
                if (!relativeMode) {
                    cwdOk = m_ftp.changeWorkingDirUtf8(remoteDir.getString(), previewOnly, sp, cwdLog);
                } else if (want.beginsWith(tracked.getString())) {
                    StringBuffer part(want.getString() + tracked.getSize());
                    while (part.getSize() && part.lastChar() == '/')
                        part.shorten(1);
                    cwdOk = m_ftp.changeWorkingDirUtf8(part.getString(), previewOnly, sp, cwdLog);
                } else {
                    if (!m_ftp.changeWorkingDirUtf8(remoteBase.getString(), false, sp, log)) {
                        log.LogError("ChangeRemoteDir failed (1)");
                        ok = false;
                        break;
                    }
                    tracked.setString(remoteBase);
                    if (tracked.lastChar() != '/')
                        tracked.appendChar('/');
                    StringBuffer part;
                    belowRoot(remoteDir, remoteBase, part);
                    cwdOk = part.getSize() == 0 ||
                            m_ftp.changeWorkingDirUtf8(part.getString(), previewOnly, sp, cwdLog);
                }
                if (!cwdOk && previewOnly && !sp.m_aborted && m_ftp.isConnected(false, false, sp, log)) {
                    // A preview creates nothing: the directory is not on the server yet, so
                    // every file below it is missing there.
                    remoteExists = false;
                    if (log.m_verboseLogging) {
                        log.LogInfo("Remote directory does not exist yet.");
                        log.LogDataSb("dir", remoteDir);
                    }
                } else if (!cwdOk) {
                    log.LogError("ChangeRemoteDir failed (2)");
                    log.LogDataSb("dir", remoteDir);
                    StringBuffer cur;
                    if (m_ftp.pwd(true, cur, sp, log))
                        log.LogDataSb("currentRemoteDir", cur);
                    ok = false;
                    break;
                } else {
                    tracked.setString(want);
                }
            }
            // A preview lists even in mode 0: the listing tells which subdirectories exist.
            if (remoteExists && (mode != 0 || previewOnly)) {
                m_ftp.put_ListPatternUtf8("*");
                if (!refreshDirCache(sp, true, log)) {
                    ok = false;
                    if (sp.hasNonTimeoutError())
                        skipClosing = true;
                    break;
                }
            }
        }

        // The files of this directory.
        ExtPtrArraySb files;
        files.m_ownsObjects = true;
        {
            _vmFileList fl;
            fl.m_spec.copyFileMatchingSpec(spec);
            fl.put_AppendFromDirUtf8(dir.getString());
            XString star;
            star.appendUtf8("*");
            LogNull quiet;
            if (!fl.getFilesInDirectory_3(star, files, quiet))
                files.removeAllSbs();
        }
        for (int i = 0; ok && i < files.getSize(); ++i) {
            StringBuffer *fp = files.sbAt(i);
            if (!fp)
                continue;
            StringBuffer full(*fp);
            slashes(full);
            const char *slash = strrchr(full.getString(), '/');
            StringBuffer name(slash ? slash + 1 : full.getString());
            if (planOnly) {
                StringBuffer escFull, escName;
                FtpPlan::escapeField(full, escFull);
                FtpPlan::escapeField(name, escName);
                StringBuffer escBs;
                backslashes(escFull, escBs);
                skip = false;
                if (ev)
                    ev->pevFtpBeginUpload(escBs.getString(), skip);
                if (skip)
                    continue;
                plan.append("p,");
                plan.append(escFull);
                plan.appendChar(',');
                plan.append(escName);
                plan.append("\r\n");
                continue;
            }
            bool wanted = !remoteExists ? (mode != 3) : uploadWanted(mode, full, name, log);
            if (!wanted)
                continue;
            StringBuffer fullBs;
            backslashes(full, fullBs);
            skip = false;
            if (ev)
                ev->pevFtpBeginUpload(fullBs.getString(), skip);
            if (skip)
                continue;
            LogContextExitor ctx(log, "putFile");
            log.LogDataSb("localFilepath", full);
            log.LogDataSb("remoteFilepath", name);
            long long sentBefore = m_ftp.m_asyncBytesSent64;
            if (previewOnly) {
                m_syncPreview.appendSbUtf8(full);
                m_syncPreview.appendUtf8("\r\n");
                if (ev)
                    ev->pevFtpEndUpload(fullBs.getString(), 0);
                continue;
            }
            if (!m_ftp.ensureCorrectMode(sp, log)) {
                ok = false;
                break;
            }
            bool refused = false;
            if (uploadOneFile(name.getString(), full.getString(), "retry_upload", true, refused, sp, log)) {
                StringBuffer relPath(full);
                if (relPath.beginsWith(syncedPrefix.getString()))
                    relPath.removeChunk(0, syncedPrefix.getSize());
                if (relPath.beginsWith("/"))
                    relPath.removeChunk(0, 1);
                m_syncedFiles.appendSbUtf8(relPath);
                m_syncedFiles.appendUtf8("\r\n");
                if (ev)
                    ev->pevFtpEndUpload(fullBs.getString(), m_ftp.m_asyncBytesSent64 - sentBefore);
            } else if (refused) {
                ++refusedCount;
                log.LogInfo("The server refused the file; going on with the next one.");
            } else {
                ok = false;
            }
            if (ok && sp.spAbortCheck(log))
                ok = false;
        }
        if (!ok || !recursive)
            continue;

        // Subdirectories.
        ExtPtrArraySb dirs;
        dirs.m_ownsObjects = true;
        {
            _vmFileList fl;
            fl.m_spec.copyFileMatchingSpec(spec);
            fl.m_spec.rebuildMustMatchArrays();
            fl.put_AppendFromDirUtf8(dir.getString());
            XString star;
            star.appendUtf8("*");
            LogNull quiet;
            if (!fl.getDirsInDirectory_3(star, dirs, quiet))
                dirs.removeAllSbs();
        }
        for (int i = 0; ok && i < dirs.getSize(); ++i) {
            StringBuffer *dp = dirs.sbAt(i);
            if (!dp)
                continue;
            StringBuffer sub(*dp);
            sub.trim2();
            slashes(sub);
            if (sub.lastChar() != '/')
                sub.appendChar('/');
            pending.push_back(sub);
            StringBuffer subRel, remoteSub;
            belowRoot(sub, rootDir, subRel);
            joinRemote(remoteBase, subRel, remoteSub);
            skip = false;
            if (planOnly) {
                StringBuffer subBs;
                backslashes(sub, subBs);
                if (ev)
                    ev->pevFtpVerifyUploadDir(subBs.getString(), skip);
                if (!skip) {
                    plan.append("d,");
                    plan.append(remoteSub);
                    plan.append("\r\n");
                }
                continue;
            }
            if (ev)
                ev->pevFtpVerifyUploadDir(remoteSub.getString(), skip);
            if (previewOnly) {
                const char *slash = strrchr(remoteSub.getString(), '/');
                const char *subName = slash ? slash + 1 : remoteSub.getString();
                if (!remoteExists || !listedDirectory(subName))
                    missingRemote.insert(std::string(remoteSub.getString()));
                continue;
            }
            if (skip)
                continue;
            LogNull muted;
            if (!relativeMode) {
                m_ftp.createRemoteDirUtf8(remoteSub.getString(), sp, muted);
            } else {
                StringBuffer want(remoteSub);
                want.appendChar('/');
                if (!want.beginsWith(tracked.getString())) {
                    log.LogError("----- CANNOT create remote dir -----");
                    log.LogDataSb("sbCurrentRemoteDir", tracked);
                    log.LogDataSb("path", remoteSub);
                    ok = false;
                    break;
                }
                StringBuffer part(remoteSub.getString() + (tracked.getSize() <= remoteSub.getSize() ? tracked.getSize() : remoteSub.getSize()));
                if (!part.getSize()) {
                    log.LogInfo("----- create remote dir??? -----");
                    log.LogDataSb("sbCurrentRemoteDir", tracked);
                    log.LogDataSb("path", remoteSub);
                } else {
                    m_ftp.createRemoteDirUtf8(part.getString(), sp, muted);
                }
            }
            if (sp.spAbortCheck(log))
                ok = false;
        }
    }
    if (skipClosing)
        return false;

    // Closing steps.
    planOut.appendSbUtf8(plan);
    if (!relativeMode) {
        log.LogDataSb("originalDir", remoteBase);
        if (!planOnly || !tracked.equals(remoteBase)) {
            LogNull quiet;
            StringBuffer want(remoteBase);
            if (want.lastChar() != '/')
                want.appendChar('/');
            if (!tracked.equals(want))
                m_ftp.changeWorkingDirUtf8(remoteBase.getString(), true, sp, quiet);
        }
    }
    if (ok)
        pmp.consumeRemaining(log);
    m_ftp.put_ListPatternUtf8(savedPattern.getString());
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
