// ClsFtp2::putTree2, the walk under PutTree, SyncRemoteTree, SyncRemoteTree2 and CreatePlan, as
// the named steps of FtpPutTree (FtpPutTree.h): a depth-first walk of the local tree that
// mirrors each directory under the remote current directory, decides per file from the cached
// remote listing, and records what it did in SyncedFiles or SyncPreview (ClsFtp2Sync.cpp
// describes where the walk goes beyond the plain reading of its description).
#include "ftp/FtpPutTree.h"

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "ftp/ClsFtp2.h"
#include "ftp/FtpPlan.h"
#include "net/SocketParams.h"
#include "system/FileList.h"
#include "system/FileSys.h"
#include "system/Psdk.h"

#include <cstring>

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
} // namespace

bool ClsFtp2::putTree2(XString &localRootX, XString &planOut, bool planOnly, int mode, bool previewOnly,
                       bool recursive, int &refusedCount, ProgressEvent *ev, LogBase &log)
{
    // Before anything is listed or sent: "" would be joined as "/" below.
    if (!FileSys::checkLocalTreeRoot(localRootX, log))
        return false;
    FtpPutTree walk(*this, localRootX, planOut, planOnly, mode, previewOnly, recursive, refusedCount, ev, log);
    return walk.run();
}

FtpPutTree::FtpPutTree(ClsFtp2 &ftp, XString &localRoot, XString &planOut, bool planOnly, int mode,
                       bool previewOnly, bool recursive, int &refusedCount, ProgressEvent *ev, LogBase &log)
    : m_obj(ftp), m_localRoot(localRoot), m_planOut(planOut), m_planOnly(planOnly), m_mode(mode),
      m_previewOnly(previewOnly), m_recursive(recursive), m_refusedCount(refusedCount), m_ev(ev), m_log(log)
{
}

bool FtpPutTree::run()
{
    if (!begin())
        return false;
    ProgressMonitorPtr pmp(m_ev, (unsigned)m_obj.m_heartbeatMs.load(), (unsigned)m_obj.m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    m_pmp = &pmp;
    m_sp = &sp;
    bool ok = sizeTree() && findRoots();
    if (ok) {
        m_pending.emplace_back(m_rootDir);
        while (m_ok && !m_pending.empty()) {
            StringBuffer dir(m_pending.back());
            m_pending.pop_back();
            StringBuffer rel, remoteDir;
            belowRoot(dir, m_rootDir, rel);
            joinRemote(m_remoteBase, rel, remoteDir);
            bool remoteExists = true, skip = false;
            if (!enterDir(dir, remoteDir, remoteExists, skip)) {
                m_ok = false;
                break;
            }
            if (skip)
                continue;
            if (!putFiles(dir, remoteExists))
                m_ok = false;
            if (!m_ok || !m_recursive)
                continue;
            if (!queueSubdirs(dir, remoteExists))
                m_ok = false;
        }
        ok = !m_skipClosing && finish();
    }
    m_pmp = nullptr;
    m_sp = nullptr;
    return ok;
}

bool FtpPutTree::begin()
{
    LogBase &log = m_log;
    log.LogDataX("localRootDir", m_localRoot);
    m_obj.buildSyncSpec(m_spec);
    m_obj.logProgressState(m_ev, log);
    static const char *const modeLines[6] = {"mode 0: Upload all files.",
                                             "mode 1: Upload only missing files.",
                                             "mode 2: Upload missing and newer files.",
                                             "mode 3: Upload only newer (already existing) files.",
                                             "mode 4: Upload missing or files with size differences.",
                                             "mode 5: Upload missing, newer, or files with size differences."};
    if (m_mode >= 0 && m_mode <= 5)
        log.LogInfo(modeLines[m_mode]);
    if ((m_mode == 4 || m_mode == 5) && !m_obj.m_ftp.m_binaryMode) {
        log.LogInfo("Warning: The current transfer mode is ASCII.");
        log.LogInfo("Synchronized files may still be different in size because of possible line-ending changes "
                    "caused by this transfer mode.");
    }
    m_refusedCount = 0;
    m_relativeMode = false;
    if (m_obj.m_ftp.m_greeting.containsSubstring("WS_FTP")) {
        m_relativeMode = true;
        log.LogInfo("Detected WS_FTP server, using relative paths..");
    }
    m_obj.forcePassiveForHttpProxy(log);
    m_obj.m_syncPreview.clear();
    if (!m_obj.busyCheck(log))
        return false;

    log.LogDataLong("PlanOnly", m_planOnly ? 1 : 0);
    log.LogDataLong("Mode", m_mode);
    log.LogDataLong("PreviewOnly", m_previewOnly ? 1 : 0);
    log.LogDataLong("RecursiveDescend", m_recursive ? 1 : 0);
    m_obj.m_ftp.m_listPattern.toSb(m_savedPattern);
    m_planOut.clear();
    return true;
}

bool FtpPutTree::sizeTree()
{
    LogBase &log = m_log;
    ClsFtp2 &o = m_obj;
    log.LogDataBool("autoGetSizeForProgress", o.m_autoGetSizeForProgress);
    if (!m_ev || !o.m_autoGetSizeForProgress)
        return true;
    o.m_lastKeepAliveTick = Psdk::getTickCount();
    long long total = 0;
    unsigned numFiles = 0, numDirs = 0;
    bool aborted = false;
    TreeSizeKeepAlive cb(o.m_ftp, o.m_lastKeepAliveTick, *m_sp);
    bool sized = _vmFileList::treeSize(m_localRoot, m_recursive, m_spec, total, numFiles, numDirs, &cb, m_ev,
                                       (unsigned)o.m_heartbeatMs.load(), aborted, log);
    if (aborted) {
        log.LogError("Aborted by application");
        return false;
    }
    if (sized)
        m_pmp->reInitializePm(m_ev, (unsigned)o.m_heartbeatMs.load(), (unsigned)o.m_percentDoneScale.load(), total);
    else
        log.LogError("Failed to get summed size of directory tree.");
    log.LogDataLong("FileCount", (long)numFiles);
    log.LogDataLong("DirCount", (long)numDirs);
    log.LogDataInt64("TotalSizeInBytes", total);
    m_pmp->progressReset(sized ? total : 0, log);
    return true;
}

bool FtpPutTree::findRoots()
{
    LogBase &log = m_log;
    // Local root forms.
    m_rootDir.setString(m_localRoot.getUtf8());
    m_rootDir.trim2();
    slashes(m_rootDir);
    if (m_rootDir.lastChar() != '/')
        m_rootDir.appendChar('/');
    bool unsure = false;
    XString rootCheck;
    rootCheck.appendSbUtf8(m_rootDir);
    bool dirFailed = false;
    if (!FileSys::fileExistsX(rootCheck, unsure, nullptr) || !FileSys::IsExistingDirectory(rootCheck, dirFailed, nullptr)) {
        log.LogError("Directory not accessible. Check to make sure the local directory exists.");
        log.LogDataSb("directory", m_rootDir);
        log.LogError("Failed.");
        return false;
    }
    if (!m_obj.m_ftp.pwd(false, m_remoteBase, *m_sp, log))
        return false;
    slashes(m_remoteBase);
    log.LogDataSb("remoteBaseDir", m_remoteBase);
    log.LogDataSb("initialCurrentRemoteDir", m_remoteBase);
    m_tracked.setString(m_remoteBase);
    if (m_tracked.lastChar() != '/')
        m_tracked.appendChar('/');
    m_syncedPrefix.setString(m_localRoot.getUtf8());
    slashes(m_syncedPrefix);
    return true;
}

bool FtpPutTree::enterDir(const StringBuffer &dir, const StringBuffer &remoteDir, bool &remoteExists, bool &skip)
{
    LogBase &log = m_log;
    // True when the directory exists on the server (a preview does not create it).
    remoteExists = true;
    skip = verifyUploadDir(dir, remoteDir, "c,");
    if (m_planOnly || skip)
        return true;
    StringBuffer want(remoteDir);
    if (want.lastChar() != '/')
        want.appendChar('/');
    if (m_previewOnly && m_missingRemote.count(std::string(remoteDir.getString()))) {
        // Known from the parent's listing: not on the server, so not entered.
        remoteExists = false;
        if (log.m_verboseLogging) {
            log.LogInfo("Remote directory does not exist yet.");
            log.LogDataSb("dir", remoteDir);
        }
    } else if (!m_tracked.equals(want)) {
        bool cwdOk = false;
        if (!changeToRemoteDir(remoteDir, want, cwdOk))
            return false;
        if (!cwdOk && m_previewOnly && !m_sp->m_aborted && m_obj.m_ftp.isConnected(false, false, *m_sp, log)) {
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
            if (m_obj.m_ftp.pwd(true, cur, *m_sp, log))
                log.LogDataSb("currentRemoteDir", cur);
            return false;
        } else {
            m_tracked.setString(want);
        }
    }
    // A preview lists even in mode 0: the listing tells which subdirectories exist.
    if (remoteExists && (m_mode != 0 || m_previewOnly)) {
        m_obj.m_ftp.put_ListPatternUtf8("*");
        if (!m_obj.refreshDirCache(*m_sp, true, log)) {
            if (m_sp->hasNonTimeoutError())
                m_skipClosing = true;
            return false;
        }
    }
    return true;
}

bool FtpPutTree::verifyUploadDir(const StringBuffer &localDir, const StringBuffer &remoteDir, const char *planKind)
{
    bool skip = false;
    if (m_planOnly) {
        // Local paths reach the application as it can open them, with "/" separators.
        if (m_ev)
            m_ev->pevFtpVerifyUploadDir(localDir.getString(), skip);
        if (!skip) {
            m_plan.append(planKind);
            m_plan.append(remoteDir);
            m_plan.append("\r\n");
        }
    } else if (m_ev) {
        m_ev->pevFtpVerifyUploadDir(remoteDir.getString(), skip);
    }
    return skip;
}

bool FtpPutTree::changeToRemoteDir(const StringBuffer &remoteDir, const StringBuffer &want, bool &cwdOk)
{
    LogBase &log = m_log;
    _vmFtp2 &ftp = m_obj.m_ftp;
    SocketParams &sp = *m_sp;
    LogNull quietLog;
    LogBase &cwdLog = m_previewOnly ? (LogBase &)quietLog : log;
    if (!m_relativeMode) {
        cwdOk = ftp.changeWorkingDirUtf8(remoteDir.getString(), m_previewOnly, sp, cwdLog);
    } else if (want.beginsWith(m_tracked.getString())) {
        StringBuffer part(want.getString() + m_tracked.getSize());
        while (part.getSize() && part.lastChar() == '/')
            part.shorten(1);
        cwdOk = ftp.changeWorkingDirUtf8(part.getString(), m_previewOnly, sp, cwdLog);
    } else {
        if (!ftp.changeWorkingDirUtf8(m_remoteBase.getString(), false, sp, log)) {
            log.LogError("ChangeRemoteDir failed (1)");
            return false;
        }
        m_tracked.setString(m_remoteBase);
        if (m_tracked.lastChar() != '/')
            m_tracked.appendChar('/');
        StringBuffer part;
        belowRoot(remoteDir, m_remoteBase, part);
        cwdOk = part.getSize() == 0 || ftp.changeWorkingDirUtf8(part.getString(), m_previewOnly, sp, cwdLog);
    }
    return true;
}

bool FtpPutTree::putFiles(const StringBuffer &dir, bool remoteExists)
{
    // The files of this directory.
    return eachLocal(dir, false, [&](StringBuffer &full) {
        slashes(full);
        const char *slash = strrchr(full.getString(), '/');
        StringBuffer name(slash ? slash + 1 : full.getString());
        if (m_planOnly) {
            planFile(full, name);
            return true;
        }
        return putFile(full, name, remoteExists);
    });
}

bool FtpPutTree::eachLocal(const StringBuffer &dir, bool subdirs, const std::function<bool(StringBuffer &)> &step)
{
    ExtPtrArraySb found;
    found.m_ownsObjects = true;
    {
        _vmFileList fl;
        fl.m_spec.copyFileMatchingSpec(m_spec);
        if (subdirs)
            fl.m_spec.rebuildMustMatchArrays();
        fl.put_AppendFromDirUtf8(dir.getString());
        XString star;
        star.appendUtf8("*");
        LogNull quiet;
        bool ok = subdirs ? fl.getDirsInDirectory_3(star, found, quiet) : fl.getFilesInDirectory_3(star, found, quiet);
        if (!ok)
            found.removeAllSbs();
    }
    for (int i = 0; i < found.getSize(); ++i) {
        StringBuffer *p = found.sbAt(i);
        if (!p)
            continue;
        StringBuffer path(*p);
        if (!step(path))
            return false;
    }
    return true;
}

void FtpPutTree::planFile(const StringBuffer &full, const StringBuffer &name)
{
    StringBuffer escFull, escName;
    FtpPlan::escapeField(full, escFull);
    FtpPlan::escapeField(name, escName);
    if (beginUploadSkipped(escFull))
        return;
    m_plan.append("p,");
    m_plan.append(escFull);
    m_plan.appendChar(',');
    m_plan.append(escName);
    m_plan.append("\r\n");
}

bool FtpPutTree::beginUploadSkipped(const StringBuffer &path)
{
    bool skip = false;
    if (m_ev)
        m_ev->pevFtpBeginUpload(path.getString(), skip);
    return skip;
}

bool FtpPutTree::putFile(const StringBuffer &full, const StringBuffer &name, bool remoteExists)
{
    LogBase &log = m_log;
    ClsFtp2 &o = m_obj;
    bool wanted = !remoteExists ? (m_mode != 3) : o.uploadWanted(m_mode, full, name, log);
    if (!wanted)
        return true;
    if (beginUploadSkipped(full))
        return true;
    LogContextExitor ctx(log, "putFile");
    log.LogDataSb("localFilepath", full);
    log.LogDataSb("remoteFilepath", name);
    long long sentBefore = o.m_ftp.m_asyncBytesSent64;
    if (m_previewOnly) {
        o.m_syncPreview.appendSbUtf8(full);
        o.m_syncPreview.appendUtf8("\r\n");
        if (m_ev)
            m_ev->pevFtpEndUpload(full.getString(), 0);
        return true;
    }
    if (!o.m_ftp.ensureCorrectMode(*m_sp, log))
        return false;
    bool refused = false;
    if (o.uploadOneFile(name.getString(), full.getString(), "retry_upload", true, refused, *m_sp, log)) {
        StringBuffer relPath(full);
        if (relPath.beginsWith(m_syncedPrefix.getString()))
            relPath.removeChunk(0, m_syncedPrefix.getSize());
        if (relPath.beginsWith("/"))
            relPath.removeChunk(0, 1);
        o.m_syncedFiles.appendSbUtf8(relPath);
        o.m_syncedFiles.appendUtf8("\r\n");
        if (m_ev)
            m_ev->pevFtpEndUpload(full.getString(), o.m_ftp.m_asyncBytesSent64 - sentBefore);
    } else if (refused) {
        ++m_refusedCount;
        log.LogInfo("The server refused the file; going on with the next one.");
    } else {
        return false;
    }
    return !m_sp->spAbortCheck(log);
}

bool FtpPutTree::queueSubdirs(const StringBuffer &dir, bool remoteExists)
{
    // Subdirectories.
    return eachLocal(dir, true, [&](StringBuffer &sub) { return queueSubdir(sub, remoteExists); });
}

bool FtpPutTree::queueSubdir(StringBuffer &sub, bool remoteExists)
{
    sub.trim2();
    slashes(sub);
    if (sub.lastChar() != '/')
        sub.appendChar('/');
    m_pending.push_back(sub);
    StringBuffer subRel, remoteSub;
    belowRoot(sub, m_rootDir, subRel);
    joinRemote(m_remoteBase, subRel, remoteSub);
    bool skip = verifyUploadDir(sub, remoteSub, "d,");
    if (m_planOnly)
        return true;
    if (m_previewOnly) {
        const char *slash = strrchr(remoteSub.getString(), '/');
        const char *subName = slash ? slash + 1 : remoteSub.getString();
        if (!remoteExists || !m_obj.listedDirectory(subName))
            m_missingRemote.insert(std::string(remoteSub.getString()));
        return true;
    }
    if (skip)
        return true;
    if (!makeRemoteDir(remoteSub))
        return false;
    return !m_sp->spAbortCheck(m_log);
}

bool FtpPutTree::makeRemoteDir(const StringBuffer &remoteSub)
{
    LogBase &log = m_log;
    LogNull muted;
    if (!m_relativeMode) {
        m_obj.m_ftp.createRemoteDirUtf8(remoteSub.getString(), *m_sp, muted);
        return true;
    }
    StringBuffer want(remoteSub);
    want.appendChar('/');
    if (!want.beginsWith(m_tracked.getString())) {
        log.LogError("----- CANNOT create remote dir -----");
        log.LogDataSb("sbCurrentRemoteDir", m_tracked);
        log.LogDataSb("path", remoteSub);
        return false;
    }
    StringBuffer part(remoteSub.getString() +
                      (m_tracked.getSize() <= remoteSub.getSize() ? m_tracked.getSize() : remoteSub.getSize()));
    if (!part.getSize()) {
        log.LogInfo("----- create remote dir??? -----");
        log.LogDataSb("sbCurrentRemoteDir", m_tracked);
        log.LogDataSb("path", remoteSub);
    } else {
        m_obj.m_ftp.createRemoteDirUtf8(part.getString(), *m_sp, muted);
    }
    return true;
}

bool FtpPutTree::finish()
{
    LogBase &log = m_log;
    // Closing steps.
    m_planOut.appendSbUtf8(m_plan);
    if (!m_relativeMode) {
        log.LogDataSb("originalDir", m_remoteBase);
        if (!m_planOnly || !m_tracked.equals(m_remoteBase)) {
            LogNull quiet;
            StringBuffer want(m_remoteBase);
            if (want.lastChar() != '/')
                want.appendChar('/');
            if (!m_tracked.equals(want))
                m_obj.m_ftp.changeWorkingDirUtf8(m_remoteBase.getString(), true, *m_sp, quiet);
        }
    }
    if (m_ok)
        m_pmp->consumeRemaining(log);
    m_obj.m_ftp.put_ListPatternUtf8(m_savedPattern.getString());
    return m_ok;
}

} // namespace velmora
