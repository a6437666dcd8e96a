// ClsFtp2::downloadDir, one level of the remote tree copied to (or compared with) the local
// tree, as the named steps of FtpDownloadDir (FtpDownloadDir.h). ClsFtp2Tree.cpp holds the
// callers and describes where they go beyond the plain reading of their description.
#include "ftp/FtpDownloadDir.h"

#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "ftp/ClsFtp2.h"
#include "ftp/FtpListing.h"
#include "net/SocketParams.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

void ftpSnapshotListing(_vmFtp2 &ftp, std::vector<FtpListedEntry> &out, LogBase &log)
{
    out.clear();
    int n = ftp.getNumFilesAndDirs();
    out.resize((size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        FtpListedEntry &e = out[(size_t)i];
        ftp.getFilenameUtf8(i, e.name);
        e.isDir = ftp.isDirectory(i);
        e.isLink = ftp.isSymbolicLink(i, log);
        e.size = ftp.getFileSize64(i);
        e.hasTime = ftp.getLastModifiedGmtTime(i, e.modified, log);
    }
}

bool ClsFtp2::downloadDir(XString &localRoot, const char *relDir, int mode, bool recursive, FileMatchingSpec &spec,
                          ProgressEvent *ev, StringBuffer *xml, LogBase &log)
{
    FtpDownloadDir level(*this, localRoot, relDir, mode, recursive, spec, ev, xml, log);
    return level.run();
}

FtpDownloadDir::FtpDownloadDir(ClsFtp2 &obj, XString &localRoot, const char *relDir, int mode, bool recursive,
                               FileMatchingSpec &spec, ProgressEvent *ev, StringBuffer *xml, LogBase &log)
    : m_obj(obj), m_localRoot(localRoot), m_relDir(relDir), m_mode(mode), m_recursive(recursive), m_spec(spec),
      m_ev(ev), m_xml(xml), m_log(log)
{
}

bool FtpDownloadDir::run()
{
    LogContextExitor ctx(m_log, "downloadDir");
    ProgressMonitorPtr pmp(m_ev, (unsigned)m_obj.m_heartbeatMs.load(), (unsigned)m_obj.m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    m_pm = pmp.getPm();
    m_heartbeat = (unsigned)m_obj.m_heartbeatMs.load();
    if (!listLevel(sp) || !filePass(sp))
        return false;
    if (!m_recursive)
        return true;
    return subdirPass(sp);
}

bool FtpDownloadDir::listLevel(SocketParams &sp)
{
    LogBase &log = m_log;
    m_obj.m_ftp.m_dirCacheFresh = false;
    if (!m_obj.refreshDirCache(sp, true, log)) {
        log.LogError("Failed to download directory listing");
        return false;
    }
    ftpSnapshotListing(m_obj.m_ftp, m_entries, log);
    if (log.m_verboseLogging) {
        log.LogData("dir", m_relDir);
        log.LogDataLong("initialCount", (long)m_entries.size());
    }
    m_nonExclusive = m_obj.m_log.m_uncommonOptions.containsSubstringNoCase("OpenNonExclusive");
    m_haveOldest = m_obj.oldestDateSet();
    if (m_haveOldest)
        m_obj.oldestDateAsFileTime(m_oldest);
    m_rootText.setString(m_localRoot.getUtf8());
    return true;
}

bool FtpDownloadDir::filePass(SocketParams &sp)
{
    LogBase &log = m_log;
    for (FtpListedEntry &e : m_entries) {
        if (m_pm && m_heartbeat && m_pm->abortCheck(log))
            return false;
        if (e.isDir || e.isLink)
            continue;
        if (ClsFtp2::unsafeListedName(e.name, log))
            continue;
        if (m_spec.skipFile(e.name, log))
            continue;
        if (m_mode == 4) {
            fileXml(e);
            continue;
        }
        if (sp.spAbortCheck(log))
            return false;
        if (log.m_verboseLogging)
            log.LogDataSb("remoteFilename", e.name);
        StringBuffer remotePath(m_relDir);
        remotePath.append(e.name);
        StringBuffer localPath(m_rootText);
        localPath.append(remotePath);
        XString localX;
        localX.appendSbUtf8(localPath);
        if (!chooseFile(e, remotePath, localPath, localX))
            continue;
        if (!transferFile(e, remotePath, localPath, localX, sp))
            return false;
    }
    return true;
}

void FtpDownloadDir::fileXml(const FtpListedEntry &e)
{
    StringBuffer *xml = m_xml;
    if (!xml)
        return;
    xml->append("<file sz=\"");
    xml->appendInt64(e.size < 0 ? 0 : e.size);
    xml->appendChar('"');
    if (e.hasTime) {
        VelmoraSysTime st;
        e.modified.toSystemTime_local(st);
        st.m_isLocal = true;
        XString dt;
        st.getRfc822StringX(dt);
        xml->append(" dt=\"");
        FtpDirListing::appendXmlEscaped(dt.getUtf8(), *xml);
        xml->appendChar('"');
    }
    xml->appendChar('>');
    FtpDirListing::appendXmlEscaped(e.name.getString(), *xml);
    xml->append("</file>\n");
}

bool FtpDownloadDir::chooseFile(const FtpListedEntry &e, const StringBuffer &remotePath,
                                const StringBuffer &localPath, XString &localX)
{
    LogBase &log = m_log;
    int mode = m_mode;
    bool chosen;
    bool bySize = false;
    LogContextExitor dctx(log, "decisionLogic", log.m_verboseLogging);
    bool unsure = false;
    bool exists = FileSys::fileExistsX(localX, unsure, nullptr);
    bool needSize = mode == 5 || mode == 6;
    bool needTime = mode == 2 || mode == 3 || mode == 6;
    bool sizesDiffer = false;
    if (exists && needSize) {
        bool ok = false;
        long long localSize = FileSys::fileSizeUtf8_64(localPath.getString(), nullptr, ok);
        sizesDiffer = !ok || localSize != e.size;
        if (log.m_verboseLogging) {
            log.LogDataInt64("localFileSize", localSize);
            log.LogDataInt64("remoteFileSize", e.size);
            if (sizesDiffer)
                log.LogInfo("File sizes are different.");
        }
    }
    bool newer = false;
    if (exists && needTime) {
        VelmoraFileTime localTime;
        if (!e.hasTime) {
            log.LogInfo("Failed to get last-mod time information");
            newer = false;
        } else if (!FileSys::GetFileLastModTimeGmt(localX, localTime, nullptr)) {
            newer = true;
        } else {
            newer = e.modified.m_unixTime - localTime.m_unixTime >= 1;
        }
        if (log.m_verboseLogging)
            log.LogInfo(newer ? "Must download because file on server is newer."
                              : "Skipping because file on server is not newer.");
    }
    switch (mode) {
    case 1:
        chosen = !exists;
        break;
    case 2:
        chosen = !exists || newer;
        break;
    case 3:
        chosen = exists && newer;
        break;
    case 5:
        chosen = !exists || sizesDiffer;
        bySize = exists && sizesDiffer;
        break;
    case 6:
        chosen = !exists || sizesDiffer || newer;
        bySize = exists && sizesDiffer;
        break;
    case 99:
        chosen = !exists;
        break;
    default:
        chosen = true;
        break;
    }
    if (log.m_verboseLogging) {
        if (!exists)
            log.LogInfo(mode == 3    ? "Skipping because file does not exist locally."
                        : mode == 99 ? "Must delete because local file does not exist."
                                     : "Must download because local file does not exist.");
        else if (mode == 1)
            log.LogInfo("Skipping because file exists locally.");
        else if (mode == 99)
            log.LogInfo("Not deleting because file exists locally.");
    }
    if (chosen && m_haveOldest && !bySize && (!e.hasTime || e.modified.m_unixTime < m_oldest.m_unixTime)) {
        if (log.m_verboseLogging)
            log.LogInfo("Skipping because remote file on server is too old according to SetOldestDate.");
        chosen = false;
    }
    if (log.m_verboseLogging)
        log.LogDataSb(chosen ? (mode == 99 ? "fileToDelete" : "fileToDownload") : "fileSkipped", remotePath);
    return chosen;
}

bool FtpDownloadDir::transferFile(const FtpListedEntry &e, const StringBuffer &remotePath,
                                  const StringBuffer &localPath, XString &localX, SocketParams &sp)
{
    LogBase &log = m_log;
    ClsFtp2 &o = m_obj;
    ProgressEvent *ev = m_ev;
    bool skip = false;
    if (ev) {
        if (m_mode == 99)
            ev->pevFtpVerifyDeleteFile(remotePath.getString(), skip);
        else
            ev->pevFtpBeginDownload(remotePath.getString(), skip);
    }
    if (skip)
        return true;
    bool ok;
    bool skippedForAccess = false;
    long long received = 0;
    if (m_mode == 99) {
        log.LogDataSb("deleting", remotePath);
        ok = o.m_ftp.deleteFileUtf8(e.name.getString(), true, sp, log);
    } else {
        _vmFtp2::FileDownload opts;
        opts.quiet = true;
        opts.createDirs = !o.m_syncCreateAllLocalDirs;
        opts.sharedOpen = m_nonExclusive;
        opts.deleteOnFailure = true;
        ok = o.m_ftp.downloadToFile2(e.name.getString(), localPath.getString(), o, opts, sp, log);
        received = opts.bytesReceived;
        skippedForAccess = !ok && (opts.skipped || (o.m_ftp.m_xferFirstCode == 550 &&
                                                    o.m_ftp.m_xferReply.containsSubstringNoCase("no access")));
    }
    if (ok) {
        if (remotePath.getSize()) {
            o.m_syncedFiles.appendUtf8(remotePath.getString() + (remotePath.charAt(0) == '/' ? 1 : 0));
            o.m_syncedFiles.appendUtf8("\r\n");
        }
        if (sp.spAbortCheck(log))
            return false;
        if (m_mode == 99)
            return true;
        if (e.hasTime) {
            VelmoraFileTime t(e.modified);
            VelmoraFileTime t2(e.modified);
            VelmoraFileTime t3(e.modified);
            FileSys::setFileTimeGmt_3(localX, t, t2, t3, nullptr);
        }
        if (ev)
            ev->pevFtpEndDownload(remotePath.getString(), received);
        return true;
    }
    if (sp.m_aborted || sp.spAbortCheck(log))
        return false;
    log.LogError(m_mode == 99 ? "Failed to delete file" : "Failed to download file");
    log.LogDataSb("failedPath", remotePath);
    if (m_mode != 99 && skippedForAccess) {
        log.LogInfo("Check access permissions for this file");
        if (ev)
            ev->pevFtpEndDownload(remotePath.getString(), received);
        return true;
    }
    return false;
}

// The names were collected with the listing, before any CWD.
bool FtpDownloadDir::subdirPass(SocketParams &sp)
{
    LogBase &log = m_log;
    std::vector<const FtpListedEntry *> subdirs;
    for (FtpListedEntry &e : m_entries) {
        if (!e.isDir || e.isLink || e.name.equals(".") || e.name.equals(".."))
            continue;
        if (ClsFtp2::unsafeListedName(e.name, log))
            continue;
        if (m_spec.skipDirectory(e.name, log))
            continue;
        subdirs.push_back(&e);
    }
    if (log.m_verboseLogging) {
        log.LogInfo("---- processing subdirectories ----");
        log.LogDataLong("numSubdirectories", (long)subdirs.size());
    }
    for (const FtpListedEntry *e : subdirs) {
        if (m_pm && m_heartbeat && m_pm->abortCheck(log))
            return false;
        if (!subdir(*e, sp))
            return false;
    }
    return true;
}

bool FtpDownloadDir::subdir(const FtpListedEntry &e, SocketParams &sp)
{
    LogBase &log = m_log;
    StringBuffer *xml = m_xml;
    if (log.m_verboseLogging)
        log.LogDataSb("subdir", e.name);
    if (xml) {
        xml->append("<dir name=\"");
        FtpDirListing::appendXmlEscaped(e.name.getString(), *xml);
        xml->append("\">\n");
    }
    struct DirCloser {
        StringBuffer *x;
        ~DirCloser()
        {
            if (x)
                x->append("</dir>\n");
        }
    } closer{xml};
    StringBuffer sub(m_relDir);
    sub.append(e.name);
    StringBuffer localSub(m_rootText);
    localSub.append(sub);
    bool skip = false;
    if (m_ev)
        m_ev->pevFtpVerifyDownloadDir(sub.getString(), skip);
    if (skip || sub.containsSubstring("lost+found"))
        return true;
    if (m_mode != 4) {
        if (m_obj.m_syncCreateAllLocalDirs) {
            LogNull muted;
            if (!DirAutoCreate::ensureDirUtf8(localSub.getString(), muted)) {
                log.LogError("Failed to create directory");
                log.LogDataSb("dir", localSub);
                return false;
            }
        }
        XString lsx;
        lsx.appendSbUtf8(localSub);
        bool unsure = false;
        if (e.hasTime && FileSys::fileExistsX(lsx, unsure, nullptr)) {
            VelmoraFileTime t(e.modified), t2(e.modified), t3(e.modified);
            FileSys::setFileTimeGmt_3(lsx, t, t2, t3, nullptr);
        }
    }
    StringBuffer subRel(sub);
    subRel.appendChar('/');
    auto below = [&]() {
        return m_obj.downloadDir(m_localRoot, subRel.getString(), m_mode, m_recursive, m_spec, m_ev, xml, log);
    };
    return m_obj.descendInto(e.name, sp, log, below);
}

} // namespace velmora
