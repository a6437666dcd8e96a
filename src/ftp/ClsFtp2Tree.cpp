// ClsFtp2: the remote tree below the current remote directory. DownloadTree, SyncLocalTree
// and SyncLocalDir copy it into a local directory, SyncDeleteRemote deletes the remote files
// that have no local counterpart, DirTreeXml describes it as XML, and DeleteTree empties it.
// The first four share downloadDir (ClsFtp2DownloadDir.cpp), which lists each remote level
// once, decides per file from the listing and the local file, then moves down with CWD into
// each subdirectory and back with CWD "..".
//
// Where these go beyond the plain reading of their description:
//   - a listed name that is "." or "..", empty, or that holds "/", "\" or NUL is passed over
//     with a logged reason, so no local file is written outside the local root and no CWD,
//     DELE or RMD leaves the tree;
//   - a failed download removes the local file it had started, so that a later
//     synchronisation does not take a partial file for a complete one (a download passed
//     over for missing access leaves the local file as it was);
//   - SyncDeleteRemote, and SyncLocalTree and SyncLocalDir in mode 99, need an existing local
//     root: they never create one, since an empty new root would make every remote file look
//     unwanted and have it deleted.
#include "ftp/ClsFtp2.h"

#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "ftp/FtpDownloadDir.h"
#include "ftp/FtpListing.h"
#include "net/SocketParams.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/VelmoraFileTime.h"
#include "xml/ClsXml.h"

#include <cstring>
#include <functional>
#include <vector>

namespace velmora {

bool ClsFtp2::unsafeListedName(const StringBuffer &name, LogBase &log)
{
    const char *s = name.getString();
    bool bad = name.getSize() == 0 || name.equals(".") || name.equals("..") || strchr(s, '/') || strchr(s, '\\') ||
               strlen(s) != name.getSize();
    if (bad) {
        log.LogInfo("Passing over a listed name that could leave the directory.");
        log.LogDataSb("listedName", name);
    }
    return bad;
}

// PWD, CWD into the listed subdirectory, the work there, CWD ".." (an abort after any step
// that talks to the server fails the run).
bool ClsFtp2::descendInto(const StringBuffer &name, SocketParams &sp, LogBase &log, const std::function<bool()> &work)
{
    StringBuffer cur;
    if (!m_ftp.pwd(true, cur, sp, log)) {
        log.LogError("Failed to get current remote directory");
        return false;
    }
    if (sp.spAbortCheck(log))
        return false;
    if (!m_ftp.changeWorkingDirUtf8(name.getString(), true, sp, log)) {
        log.LogError("Failed to set remote directory");
        log.LogDataSb("dir", name);
        return false;
    }
    if (sp.spAbortCheck(log) || !work())
        return false;
    if (!m_ftp.changeWorkingDirUtf8("..", true, sp, log)) {
        log.LogError("Failed to move back up remote directory");
        return false;
    }
    return !sp.spAbortCheck(log);
}

// The set-up shared by the tree downloads, SyncDeleteRemote and DirTreeXml.
bool ClsFtp2::downloadTreeRun(XString &localRoot, int mode, bool recursive, bool createRoot, StringBuffer *xml,
                              ProgressEvent *ev, LogBase &log)
{
    if (!busyCheck(log))
        return false;
    // Before anything is listed or written: "" would be joined as "/" below. DirTreeXml
    // (xml set) lists only and writes nothing locally.
    if (!xml && !FileSys::checkLocalTreeRoot(localRoot, log))
        return false;
    forcePassiveForHttpProxy(log);
    if (createRoot) {
        if (!DirAutoCreate::ensureDirUtf8(localRoot.getUtf8(), log)) {
            log.LogError("Failed to create local root");
            log.LogDataX("localRoot", localRoot);
            return false;
        }
    }
    StringBuffer saved;
    m_ftp.m_listPattern.toSb(saved);
    m_ftp.put_ListPatternUtf8("*");
    FileMatchingSpec spec;
    buildSyncSpec(spec);
    // The local root text is joined with "/..." relative paths: no trailing separator.
    StringBuffer rootText(localRoot.getUtf8());
    rootText.trim2();
    rootText.replaceCharUtf8('\\', '/');
    while (rootText.getSize() > 1 && rootText.lastChar() == '/')
        rootText.shorten(1);
    XString root;
    root.appendSbUtf8(rootText);
    bool ok = downloadDir(root, "/", mode, recursive, spec, ev, xml, log);
    m_ftp.put_ListPatternUtf8(saved.getString());
    return ok;
}

// Whether localRoot names an existing directory; logs the refusal when not. The syncs that
// delete remote files without a local counterpart need it.
static bool existingLocalRootForDeletes(XString &localRoot, XString &root, LogBase &log)
{
    root.copyFromX(localRoot);
    root.trim2();
    bool failed = false;
    if (!root.isEmpty() && FileSys::IsExistingDirectory(root, failed, nullptr))
        return true;
    log.LogError("The local root directory does not exist; nothing is deleted on the server.");
    log.LogDataX("localRoot", localRoot);
    return false;
}

bool ClsFtp2::syncLocalTree(XString &localRoot, int mode, bool recursive, LogBase &log, ProgressEvent *ev)
{
    log.LogDataSb("commandCharset", m_ftp.m_commandCharset);
    log.LogDataSb("dirListingCharset", m_ftp.m_dirListingCharset);
    log.LogDataX("localDirPath", localRoot);
    log.LogDataLong("mode", mode);
    log.LogDataX("syncMustMatch", m_syncMustMatch);
    log.LogDataX("syncMustNotMatch", m_syncMustNotMatch);
    log.LogDataX("syncMustMatchDir", m_syncMustMatchDir);
    log.LogDataX("syncMustNotMatchDir", m_syncMustNotMatchDir);
    logProgressState(ev, log);
    XString root;
    if (mode == 99 && !existingLocalRootForDeletes(localRoot, root, log))
        return false;
    return downloadTreeRun(localRoot, mode, recursive, true, nullptr, ev, log);
}

bool ClsFtp2::DownloadTree(XString &localRoot, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadTree");
    logProgressState(ev, m_log);
    bool ok = downloadTreeRun(localRoot, 0, true, true, nullptr, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

// SyncLocalTree and SyncLocalDir: SyncedFiles starts empty.
static bool syncLocalFrame(ClsFtp2 &obj, const char *name, XString &localRoot, int mode, bool recursive,
                           ProgressEvent *ev)
{
    CritSecExitor cs(&obj);
    LogContextExitor ctx(obj, name);
    XString empty;
    obj.put_SyncedFiles(empty);
    bool ok = obj.syncLocalTree(localRoot, mode, recursive, obj.mlog(), ev);
    ClsBase::logSuccessFailure2(ok, obj.mlog());
    return ok;
}

bool ClsFtp2::SyncLocalTree(XString &localRoot, int mode, ProgressEvent *ev)
{
    return syncLocalFrame(*this, "SyncLocalTree", localRoot, mode, true, ev);
}

bool ClsFtp2::SyncLocalDir(XString &localRoot, int mode, ProgressEvent *ev)
{
    return syncLocalFrame(*this, "SyncLocalDir", localRoot, mode, false, ev);
}

bool ClsFtp2::SyncDeleteRemote(XString &localRoot, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SyncDeleteRemote");
    m_syncedFiles.clear();
    logProgressState(ev, m_log);
    XString root;
    if (!existingLocalRootForDeletes(localRoot, root, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    bool ok = downloadTreeRun(root, 99, true, false, nullptr, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::DirTreeXml(XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DirTreeXml");
    out.clear();
    logProgressState(ev, m_log);
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dirTree>\n");
    XString noRoot;
    bool ok = downloadTreeRun(noRoot, 4, true, false, &xml, ev, m_log);
    if (ok) {
        xml.append("</dirTree>\n");
        ClsXml *doc = ClsXml::createNewCls();
        StringBuffer result;
        ok = doc && doc->loadXml(xml, true, m_log) && doc->getXml(false, result, m_log);
        if (doc)
            doc->deleteSelf();
        if (ok)
            out.setFromSbUtf8(result);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::deleteDir(const char *relDir, SocketParams &sp, ProgressEvent *ev, LogBase &log)
{
    m_ftp.m_dirCacheFresh = false;
    if (!refreshDirCache(sp, true, log)) {
        log.LogError("Failed to download directory listing");
        return false;
    }
    std::vector<FtpListedEntry> entries;
    ftpSnapshotListing(m_ftp, entries, log);
    // A listed name that stays in the tree and that the application lets go: its path.
    auto chosen = [&](FtpListedEntry &e, bool isDir, StringBuffer &path) {
        if (unsafeListedName(e.name, log))
            return false;
        path.setString(relDir);
        path.append(e.name);
        bool skip = false;
        if (ev && isDir)
            ev->pevFtpVerifyDeleteDir(path.getString(), skip);
        else if (ev)
            ev->pevFtpVerifyDeleteFile(path.getString(), skip);
        return !skip;
    };
    for (FtpListedEntry &e : entries) {
        if (e.isDir)
            continue;
        if (sp.spAbortCheck(log))
            return false;
        StringBuffer path;
        if (!chosen(e, false, path))
            continue;
        bool ok = m_ftp.deleteFileUtf8(e.name.getString(), true, sp, log);
        if (sp.spAbortCheck(log))
            return false;
        if (!ok) {
            log.LogError("Failed to delete file");
            log.LogDataSb("filename", e.name);
            return false;
        }
    }
    for (FtpListedEntry &e : entries) {
        StringBuffer path;
        if (!e.isDir || e.name.equals(".") || e.name.equals("..") || !chosen(e, true, path))
            continue;
        if (e.isLink) {
            // A link to a directory is removed as a name; its target is not entered.
            LogNull quiet;
            m_ftp.deleteFileUtf8(e.name.getString(), true, sp, quiet);
            if (sp.spAbortCheck(log))
                return false;
            continue;
        }
        StringBuffer sub(path);
        sub.appendChar('/');
        if (!descendInto(e.name, sp, log, [&]() { return deleteDir(sub.getString(), sp, ev, log); }))
            return false;
        LogNull quiet;
        m_ftp.removeRemoteDirUtf8(e.name.getString(), sp, quiet);
        if (sp.spAbortCheck(log))
            return false;
    }
    return true;
}

bool ClsFtp2::DeleteTree(ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteTree");
    if (!busyCheck(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    StringBuffer saved;
    m_ftp.m_listPattern.toSb(saved);
    m_ftp.put_ListPatternUtf8("*");
    bool ok = deleteDir("/", sp, ev, m_log);
    m_ftp.put_ListPatternUtf8(saved.getString());
    m_ftp.m_dirCacheFresh = false;
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
