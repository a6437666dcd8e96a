// ClsFtp2: files of one directory moved by pattern (DeleteMatching, MGetFiles, MPutFiles) and
// the listing times as RFC 822 text.
//
// MGetFiles writes only into the named local directory: a listed name that is "." or "..",
// or that holds "/", "\" or NUL, is passed over with a logged reason (besides the characters
// that cannot stand in a local name, which become "_").
#include "ftp/ClsFtp2.h"

#include "foundation/ExtPtrArray.h"
#include "foundation/StringArrays.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "system/FileList2.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/Psdk.h"
#include "system/VmFilePath.h"

#include <cstring>
#include <vector>

namespace velmora {

namespace {

struct NamedEntry {
    StringBuffer name;
    long long size;
};

// The non-directory entries of the cached listing, in listing order.
void listedFiles(_vmFtp2 &ftp, std::vector<NamedEntry> &out)
{
    out.clear();
    int n = ftp.getNumFilesAndDirs();
    for (int i = 0; i < n; ++i) {
        if (ftp.isDirectory(i))
            continue;
        NamedEntry e;
        ftp.getFilenameUtf8(i, e.name);
        e.size = ftp.getFileSize64(i);
        out.push_back(e);
    }
}

} // namespace

int ClsFtp2::DeleteMatching(XString &remotePattern, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteMatching");
    if (!busyCheck(m_log))
        return -1;
    StringBuffer pattern(remotePattern.getUtf8());
    pattern.trim2();
    m_log.LogDataSb("pattern", pattern);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    forcePassiveForHttpProxy(m_log);
    StringBuffer text;
    if (!m_ftp.fetchDirListing(pattern.getString(), m_allowMlsd, *this, true, text, false, sp, m_log)) {
        m_log.LogError("Failed.");
        return -1;
    }
    std::vector<NamedEntry> files;
    listedFiles(m_ftp, files);
    m_log.LogDataLong("fileCount", (long)files.size());
    int count = 0;
    for (NamedEntry &e : files) {
        if (m_log.m_verboseLogging)
            m_log.LogDataSb("filename", e.name);
        if (unsafeListedName(e.name, m_log))
            continue;
        if (!m_ftp.deleteFileUtf8(e.name.getString(), true, sp, m_log)) {
            m_log.LogError("Not all files deleted");
            count = -1;
            break;
        }
        ++count;
    }
    m_ftp.m_dirCacheFresh = false;
    return count;
}

int ClsFtp2::MGetFiles(XString &remotePattern, XString &localDir, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MGetFiles");
    if (!busyCheck(m_log))
        return 0;
    bool nonExclusive = m_log.m_uncommonOptions.containsSubstringNoCase("OpenNonExclusive");
    logServerInfo(m_log);
    logProgressState(ev, m_log);
    forcePassiveForHttpProxy(m_log);
    unsigned startTick = Psdk::getTickCount();
    StringBuffer pattern(remotePattern.getUtf8());
    pattern.trim2();
    XString dir;
    dir.copyFromX(localDir);
    dir.trim2();
    m_log.LogDataSb("pattern", pattern);
    m_log.LogDataX("localDir", dir);

    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    StringBuffer text;
    if (!m_ftp.fetchDirListing(pattern.getString(), m_allowMlsd, *this, true, text, false, sp, m_log) ||
        sp.m_aborted)
        return -1;
    std::vector<NamedEntry> files;
    listedFiles(m_ftp, files);
    long long total = 0;
    for (NamedEntry &e : files)
        total += e.size > 0 ? e.size : 0;
    int numEntries = m_ftp.getNumFilesAndDirs();
    m_log.LogDataLong("fileCount", (long)files.size());
    m_log.LogDataInt64("totalByteCount", total);

    ProgressMonitorPtr pmp2(ev, 0, (unsigned)m_percentDoneScale.load(), total);
    SocketParams sp2(pmp2.getPm());
    int count = 0;
    bool stopped = false;
    for (NamedEntry &e : files) {
        if (sp2.spAbortCheck(m_log)) {
            stopped = true;
            break;
        }
        m_log.LogDataSb("filename", e.name);
        if (unsafeListedName(e.name, m_log))
            continue;
        StringBuffer localName(e.name);
        static const char kBad[] = ":\"|<>?*";
        for (const char *b = kBad; *b; ++b)
            localName.replaceCharUtf8(*b, '_');
        XString nameX, localPath;
        nameX.appendSbUtf8(localName);
        _vmFilePath::CombineDirAndFilename(dir, nameX, localPath);
        bool skip = false;
        if (ev)
            ev->pevFtpBeginDownload(e.name.getString(), skip);
        if (skip)
            continue;
        _vmFtp2::FileDownload opts;
        opts.quiet = true;
        opts.sharedOpen = nonExclusive;
        if (!m_ftp.downloadToFile2(e.name.getString(), localPath.getUtf8(), *this, opts, sp2, m_log)) {
            stopped = true;
            break;
        }
        if (ev)
            ev->pevFtpEndDownload(e.name.getString(), opts.bytesReceived);
        ++count;
        if (sp2.spAbortCheck(m_log)) {
            stopped = true;
            break;
        }
    }
    if (stopped) {
        m_log.LogError("Not all files transferred");
        count = -1;
    } else if (count == numEntries) {
        pmp2.consumeRemaining(m_log);
    }
    m_log.LogDataLong("elapsedTimeInSeconds", (long)((Psdk::getTickCount() - startTick) / 1000));
    return count;
}

int ClsFtp2::MPutFiles(XString &localPattern, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MPutFiles");
    if (!busyCheck(m_log))
        return 0;
    logServerInfo(m_log);
    logProgressState(ev, m_log);
    forcePassiveForHttpProxy(m_log);
    unsigned startTick = Psdk::getTickCount();
    XString pattern;
    pattern.copyFromX(localPattern);
    pattern.trim2();

    // The directory and the file pattern.
    XString dir, filePart;
    bool failed = false;
    StringBuffer pat(pattern.getUtf8());
    pat.replaceCharUtf8('\\', '/');
    XString patX;
    patX.appendSbUtf8(pat);
    if (!pat.containsChar('*') && FileSys::IsExistingDirectory(patX, failed, nullptr)) {
        dir.copyFromX(patX);
        filePart.appendUtf8("*");
    } else {
        const char *slash = strrchr(pat.getString(), '/');
        if (slash) {
            dir.appendUtf8N(pat.getString(), (unsigned)(slash - pat.getString()));
            if (dir.isEmpty())
                dir.appendUtf8("/");
            filePart.appendUtf8(slash + 1);
        } else {
            filePart.appendSbUtf8(pat);
        }
    }
    if (dir.isEmpty() || !dir.getUtf8()[0] || dir.getUtf8()[0] != '/') {
        XString cwd;
        FileSys::getCurrentDir(cwd);
        XString rel;
        rel.copyFromX(dir);
        dir.clear();
        if (rel.isEmpty())
            dir.copyFromX(cwd);
        else
            _vmFilePath::CombineDirAndFilename(cwd, rel, dir);
    }

    FileMatchingSpec spec;
    buildSyncSpec(spec);
    _vmFileList2 fl;
    fl.put_Recurse(false);
    fl.put_IncludeHidden(true);
    fl.put_IncludeSystem(true);
    fl.setBaseDir(dir);
    fl.setPattern(filePart);
    ExtPtrArrayXs excluded;
    bool listed = FileSys::IsExistingDirectory(dir, failed, nullptr) && fl.addFiles(spec, excluded, nullptr, m_log);
    if (!listed) {
        m_log.LogError("Failed to add files, directory may not exist.");
        m_log.LogDataX("sourceFiles", pattern);
        return -1;
    }
    struct LocalFile {
        StringBuffer full, name;
        long long size;
    };
    std::vector<LocalFile> locals;
    long long total = 0;
    fl.reset();
    while (fl.hasMoreFiles()) {
        if (!fl.isDirectory()) {
            LocalFile lf;
            XString full, name;
            fl.getFullFilenameUtf8(full);
            fl.getFilenameUtf8(name);
            lf.full.append(full.getUtf8());
            lf.name.append(name.getUtf8());
            lf.size = fl.getFileSize64();
            total += lf.size > 0 ? lf.size : 0;
            locals.push_back(lf);
        }
        fl.advanceFileListPosition();
    }
    m_log.LogDataLong("fileCount", (long)locals.size());
    m_log.LogDataInt64("totalByteCount", total);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), total);
    SocketParams sp(pmp.getPm());
    int count = 0;
    for (LocalFile &lf : locals) {
        m_log.LogDataSb("filename", lf.full);
        bool skip = false;
        if (ev)
            ev->pevFtpBeginUpload(lf.full.getString(), skip);
        if (skip)
            continue;
        bool refused = false;
        if (uploadOneFile(lf.name.getString(), lf.full.getString(), "retry_upload", false, refused, sp, m_log)) {
            bool sizeOk = false;
            long long size = FileSys::fileSizeUtf8_64(lf.full.getString(), nullptr, sizeOk);
            if (ev)
                ev->pevFtpEndUpload(lf.full.getString(), sizeOk ? size : 0);
            ++count;
        } else if (!refused) {
            count = -1;
            break;
        }
    }
    m_log.LogDataLong("elapsedTimeInSeconds", (long)((Psdk::getTickCount() - startTick) / 1000));
    if (count == -1)
        m_log.LogError("Not all files transferred");
    else
        pmp.consumeRemaining(m_log);
    m_ftp.m_dirCacheFresh = false;
    return count;
}

#define FTP_TIME_STR(method, getter, argType)                                                                       \
    bool ClsFtp2::method(argType arg, XString &out, ProgressEvent *ev)                                               \
    {                                                                                                                \
        out.clear();                                                                                                 \
        VelmoraSysTime t;                                                                                            \
        if (!getter(arg, t, ev))                                                                                     \
            return false;                                                                                            \
        t.getRfc822StringX(out);                                                                                     \
        return true;                                                                                                 \
    }

FTP_TIME_STR(GetCreateTimeStr, GetCreateTime, int)
FTP_TIME_STR(GetLastAccessTimeStr, GetLastAccessTime, int)
FTP_TIME_STR(GetCreateTimeByNameStr, GetCreateTimeByName, XString &)
FTP_TIME_STR(GetLastAccessTimeByNameStr, GetLastAccessTimeByName, XString &)

} // namespace velmora
