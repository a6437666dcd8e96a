// ClsSFtp's tree synchronisation: SyncTreeUpload walks a local tree and uploads what its mode
// selects below a remote base directory; SyncTreeDownload walks a remote tree and downloads
// what its mode selects below a local base directory (or, in mode 99, deletes remote files
// that have no local counterpart).
//
// Where this goes beyond the plain reading of its description:
//   - a listed name that is not one plain file name (empty, "." or "..", holding '/', '\' or
//     a NUL) is passed over with a logged reason: joined to a local directory it would lead
//     outside the local root; "." and ".." are never descended into;
//   - the upload leaves out the subtrees that the directory filters exclude, as the
//     percent-done total does;
//   - mode 99 needs an existing local root: against a missing (mistyped) one it would delete
//     every remote file;
//   - a file whose transfer fails is removed on the receiving side (remotely while the
//     connection lasts), so that a later run does not take the partial copy as complete;
//     the log names it, also when it cannot be removed;
//   - a listing entry without a modification time is never newer than the local file;
//   - with an empty remote base the remote paths are the bare names (no leading '/');
//   - both directions refuse a mode they do not define ("Not a valid mode"), the upload too,
//     so that a download-only mode such as 99 never runs as an upload of missing files;
//   - a directory's line in SyncedFiles ends with '/' in both directions ("a/", "a/b/").
#include "sftp/ClsSFtp.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "api/ClsDirTree.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SftpTreeDownload.h"
#include "sftp/SftpTreeUpload.h"
#include "system/FileList.h"
#include "system/FileSys.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// Each property accessor here holds the object's lock for the length of its copy, released at
// scope end, so a reader never gets text another thread has half replaced. This value is free
// text: syncTreeUpload only searches it for the names of the directives it knows.
void ClsSFtp::get_SyncDirectives(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncDirectives);
}

void ClsSFtp::put_SyncDirectives(XString &v)
{
    CritSecExitor cs(this);
    m_syncDirectives.copyFromX(v);
}

void ClsSFtp::get_SyncedFiles(XString &out)
{
    CritSecExitor cs(this);
    // The trimming acts on the caller's copy. m_syncedFiles itself keeps the CRLF after its last
    // line, so addSyncedLine can go on appending.
    out.setFromSbUtf8(m_syncedFiles);
    out.trim2();
}

// An assigned value lasts only until the next SyncTreeUpload or SyncTreeDownload, which clears the
// list before it does anything else.
void ClsSFtp::put_SyncedFiles(XString &v)
{
    CritSecExitor cs(this);
    m_syncedFiles.setString(v.getUtf8());
}

void ClsSFtp::get_SyncMustMatch(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustMatch);
}

// Only the pattern text is stored. Both tree walks call rebuildMustMatchArrays before they filter,
// so a new pattern takes effect at the start of the next run.
void ClsSFtp::put_SyncMustMatch(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustMatch.copyFromX(v);
}

void ClsSFtp::get_SyncMustNotMatch(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustNotMatch);
}

void ClsSFtp::put_SyncMustNotMatch(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustNotMatch.copyFromX(v);
}

void ClsSFtp::get_SyncMustMatchDir(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustMatchDir);
}

// The directory patterns are tested against a directory's own last name, not its path. A directory
// they reject takes its whole subtree out of the run.
void ClsSFtp::put_SyncMustMatchDir(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustMatchDir.copyFromX(v);
}

void ClsSFtp::get_SyncMustNotMatchDir(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_syncSpec.m_mustNotMatchDir);
}

void ClsSFtp::put_SyncMustNotMatchDir(XString &v)
{
    CritSecExitor cs(this);
    m_syncSpec.m_mustNotMatchDir.copyFromX(v);
}

namespace {

// Verbose logging switched off for the life of the object.
struct VerboseOff {
    // The old value is saved in the initialiser list, before the body clears the flag. Objects may
    // nest: the inner one saves false and puts false back, and only the outermost restores the
    // caller's setting, on early returns too.
    explicit VerboseOff(LogBase &log) : m_log(log), m_saved(log.m_verboseLogging) { log.m_verboseLogging = false; }
    ~VerboseOff() { m_log.m_verboseLogging = m_saved; }
    LogBase &m_log;
    bool m_saved;
};

void info(ClsSFtpFrame &f, const char *name, const char *value)
{
    // Without a progress monitor the message is simply dropped, so callers need no check of their
    // own.
    ProgressMonitor *pm = f.pmp.getPm();
    if (pm)
        pm->progressInfo(name, value);
}

// A null result is what makes startRun refuse a mode. The numbers do not mean the same in both
// directions: upload mode 4 (missing or different size) matches download mode 5, and upload mode 5
// matches download mode 6.
const char *uploadModeLine(int mode)
{
    switch (mode) {
    case 0: return "mode 0: Upload all files.";
    case 1: return "mode 1: Upload only missing files.";
    case 2: return "mode 2: Upload missing and newer files.";
    case 3: return "mode 3: Upload only newer (already existing) files.";
    case 4: return "mode 4: Upload missing or files with size differences.";
    case 5: return "mode 5: Upload missing, newer, or files with size differences.";
    default: return nullptr;
    }
}

// Mode 4 has no line here and is refused for downloads. A mode added to the walk needs its line
// here as well, or startRun rejects it before the walk begins.
const char *downloadModeLine(int mode)
{
    switch (mode) {
    case 0: return "mode 0: Download all files.";
    case 1: return "mode 1: Download only missing files.";
    case 2: return "mode 2: Download missing and newer files.";
    case 3: return "mode 3: Download only newer (already existing) files.";
    case 5: return "mode 5: Download missing or files with size differences.";
    case 6: return "mode 6: Download missing, newer, or files with size differences.";
    case 99:
        return "mode 99: Do not download files, but instead delete remote files that do not exist locally.";
    default: return nullptr;
    }
}

// The start of a run in either direction: the remote base ends with '/' (unless empty), the
// local base has '/' separators, and the mode's line is logged; a mode the direction does
// not define (modeLine null) fails with "Not a valid mode".
bool startRun(XString &remoteIn, XString &localIn, const char *modeLine, int mode, XString &remoteBase,
              XString &localBase, LogBase &log)
{
    // With the closing slash, "up" becomes "up/": entry names can be appended directly, and
    // addSyncedLine can cut the base off as a prefix. An empty base stays empty, because a slash
    // would turn relative remote names into absolute ones.
    remoteBase.copyFromX(remoteIn);
    if (!remoteBase.isEmpty() && !remoteBase.endsWithUtf8("/", false))
        remoteBase.appendUtf8("/");
    localBase.copyFromX(localIn);
    localBase.replaceChar('\\', '/');
    // "" would be joined as "/" with the entry names: refused before anything is listed.
    if (!FileSys::checkLocalTreeRoot(localBase, log))
        return false;
    if (!modeLine) {
        log.LogError("Not a valid mode");
        log.LogDataLong("syncMode", mode);
        return false;
    }
    log.LogInfo(modeLine);
    return true;
}

// The last name of a '/' separated path.
const char *finalName(const char *path)
{
    // "a/b" gives "b", and a path without a slash is returned whole. The result points into the
    // argument, so it is valid only as long as that buffer is.
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Why a name a server listed cannot become a local file name (null when it can): it must be
// one plain name, neither empty nor "." or "..", without a separator or a NUL, so that
// joining it to a local directory stays inside that directory.
const char *unsafeEntryName(const StringBuffer &name)
{
    if (name.getSize() == 0)
        return "empty name";
    // The stored size counts bytes behind a NUL while strlen stops at it: 'a', NUL, 'b' has size 3
    // but length 1. This test has to precede the strchr tests, which would see only the part
    // before the NUL.
    if (strlen(name.getString()) != name.getSize())
        return "name holds a NUL character";
    if (name.equals(".") || name.equals(".."))
        return "dot directory";
    // A backslash is refused although POSIX allows it in names, so a remote file with one in its
    // name is neither downloaded nor deleted by mode 99.
    if (strchr(name.getString(), '/') || strchr(name.getString(), '\\'))
        return "name holds a path separator";
    return nullptr;
}

// The remote modification time of a listing entry or attribute record, in seconds and
// nanoseconds since 1970 (UTC); false when the record carries none.
bool remoteModTime(const SFtpFileAttr &a, long long &secs, unsigned int &nanos)
{
    // The outputs are zeroed first, so a caller that ignores a false result works with 1970.
    // syncUploadDecide does this: a remote file without a time counts as older than a local file
    // dated after 1970.
    secs = 0;
    nanos = 0;
    // The wider record is preferred when it holds a time. If both its fields are zero it counts as
    // carrying none, and the 32-bit field below is tried.
    if (a.m_attr4 && (a.m_attr4->m_mtime != 0 || a.m_attr4->m_mtimeNsec != 0)) {
        secs = a.m_attr4->m_mtime;
        nanos = a.m_attr4->m_mtimeNsec;
        return true;
    }
    // This field has whole seconds only, so nanos stays 0.
    if (a.m_lastModifiedTime32 != 0) {
        secs = (long long)a.m_lastModifiedTime32;
        return true;
    }
    return false;
}

// True when the directory holds at least one entry besides "." and "..".
bool dirHasEntries(const char *path)
{
    DIR *d = opendir(path);
    if (!d)
        return false;
    bool any = false;
    while (struct dirent *e = readdir(d)) {
        // Even an empty directory lists "." and "..", so these two must not count. The first other
        // name settles the answer.
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            any = true;
            break;
        }
    }
    closedir(d);
    return any;
}

} // namespace

// Turns a full remote path into a line relative to the base. With base "up/", the file
// "up/a/b.txt" becomes "a/b.txt" and the directory "up/a" becomes "a/".
void ClsSFtp::addSyncedLine(XString &remoteBase, XString &remotePath, bool isDir)
{
    StringBuffer line(remotePath.getUtf8());
    // The path was built by appending to the base, so the first occurrence of the base is the one
    // at the front. An empty base has nothing to cut and is left out of the replacement.
    const char *base = remoteBase.getUtf8();
    if (*base)
        line.replaceFirstOccurance(base, "", false);
    if (line.charAt(0) == '/')
        line.removeChunk(0, 1);
    if (isDir)
        line.appendChar('/');
    line.append("\r\n");
    m_syncedFiles.append(line);
}

// Cleans up after a failed transfer on the receiving side. It returns nothing: whether the removal
// succeeds only changes the log, while the caller has already settled that the transfer failed.
void ClsSFtp::removePartialFile(bool remote, XString &path, ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    if (remote) {
        // Removing a remote file needs a request to the server, so with the channel gone all that
        // is left is to name the file in the log.
        if (!haveOpenChannel()) {
            log.LogError("The partly uploaded remote file cannot be removed: the connection is lost.");
            log.LogDataX("partialRemoteFile", path);
            return;
        }
        XString msg;
        if (removeFile2(true, path, msg, f.sp, log)) {
            log.LogInfo("Removed the partly uploaded remote file.");
            log.LogDataX("partialRemoteFile", path);
        } else {
            log.LogError("Failed to remove the partly uploaded remote file.");
            log.LogDataX("partialRemoteFile", path);
        }
        return;
    }
    if (::unlink(path.getUtf8()) == 0) {
        log.LogInfo("Removed the partly downloaded local file.");
        // ENOENT means the file is already gone, which is the state wanted here, so it is not
        // reported.
        log.LogDataX("partialLocalFile", path);
    } else if (errno != ENOENT) {
        log.LogError("Failed to remove the partly downloaded local file.");
        log.LogDataX("partialLocalFile", path);
        log.LogData("osError", strerror(errno));
    }
}

// The return value says whether the run may go on, and upload says whether this file is to be
// sent. False is returned for an abort or an unreadable local size; a file that needs no upload
// gives true with upload false.
bool ClsSFtp::syncUploadDecide(int mode, XString &localPath, XString &remotePath, VelmoraFileTime &localTime,
                               bool &upload, ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    const bool verbose = log.m_verboseLogging;
    upload = false;
    if (f.sp.spAbortCheck(log)) {
        log.LogError("Aborted by application");
        return false;
    }
    if (mode == 0) {
        // Every file is uploaded: what the server has does not matter.
        upload = true;
        return true;
    }
    // Mode 4 looks at sizes alone, so it saves the attribute request and learns of a missing file
    // from the negative size further down.
    if (mode != 4) {
        bool owned = false;
        SFtpFileAttr *a = nullptr;
        {
            VerboseOff vo(log);
            a = fetchAttributes(true, remotePath, true, false, false, owned, f.sp, log);
        }
        // No attributes is taken as no remote file. Mode 3 replaces only existing files and leaves
        // this one alone; the other modes that get here upload it.
        if (!a) {
            if (mode == 3)
                return true;
            if (verbose)
                log.LogInfo("Uploading because remote file is missing.");
            upload = true;
            return true;
        }
        long long secs = 0;
        unsigned int nanos = 0;
        // The times are copied out before the record is released. The owned flag tells whether
        // this method must delete it; a record it does not own stays untouched.
        remoteModTime(*a, secs, nanos);
        if (owned)
            delete a;
        if (mode == 0) {
            upload = true;
            return true;
        }
        if (mode == 2 || mode == 3 || mode == 5) {
            VelmoraFileTime remoteTime;
            remoteTime.fromUnixTime32((unsigned int)secs, 0);
            // The comparison is strict, so equal times do not cause an upload. That keeps a file
            // whose time was set by an earlier upload from being sent again.
            if (VelmoraFileTime::compareFileTimeNearestSec(localTime, remoteTime) > 0) {
                if (verbose) {
                    log.LogInfo("Uploading because local file is newer.");
                    localTime.logFileTimeAsGmt("localFile", log);
                    remoteTime.logFileTimeAsGmt("remoteFile", log);
                }
                upload = true;
                return true;
            }
        }
        // Here the remote file exists and was not found older. Modes 1, 2 and 3 are finished with
        // upload still false; mode 5 goes on to the sizes, so a file of 10 bytes against a remote
        // 12 is still sent.
        if (mode != 4 && mode != 5)
            return true;
    }
    // Another server request follows, so the application gets a second chance to abort between the
    // two.
    if (f.sp.spAbortCheck(log)) {
        log.LogError("Aborted by application");
        return false;
    }
    long long remoteSize = 0;
    {
        VerboseOff vo(log);
        remoteSize = getFileSize(true, remotePath, true, false, f.sp, log);
    }
    // A negative size stands for a remote file that is not there. A size of 0 is a real, empty
    // file and goes on to the comparison.
    if (remoteSize < 0) {
        if (verbose)
            log.LogInfo("Uploading because remote file is missing.");
        upload = true;
        return true;
    }
    bool ok = false;
    const long long localSize = FileSys::fileSizeX_64(localPath, &log, ok);
    if (!ok) {
        log.LogError("Failed to get local file size.");
        return false;
    }
    if (localSize == remoteSize) {
        ProgressMonitor *pm = f.pmp.getPm();
        if (pm && localSize > 0)
            pm->consumeProgress(localSize, log);
        return true;
    }
    if (verbose)
        log.LogInfo("Uploading because of size difference.");
    upload = true;
    return true;
}

// Books one finished upload: the count, the line in SyncedFiles and the progress. It must run only
// once the file is on the server, since none of the three is taken back.
void ClsSFtp::commitUpload(XString &remoteBase, XString &remotePath, long long treeSize, long long &numUploaded,
                           ClsSFtpFrame &f)
{
    ++numUploaded;
    addSyncedLine(remoteBase, remotePath, false);
    // The single-file engine reports no progress of its own: the file counts whole once
    // it is on the server.
    if (ProgressMonitor *pm = f.pmp.getPm()) {
        // The size is the one the tree walk saw, as the expected total is also summed from the
        // tree. Empty files have nothing to consume.
        if (treeSize > 0)
            pm->consumeProgress(treeSize, f.log);
    }
}

// A false result has two meanings, told apart by stop: with stop false the local file was passed
// over and the walk goes on, with stop true the run must end.
bool ClsSFtp::syncUploadOne(XString &remoteBase, XString &fullPath, XString &remotePath, VelmoraFileTime &localTime,
                            long long treeSize, bool ignoreOpenFailures, bool &stop, long long &numUploaded,
                            ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    stop = false;
    bool sent;
    {
        VerboseOff vo(log);
        sent = uploadFileByName(remotePath, fullPath, false, f.sp, log);
    }
    if (!sent) {
        // Both conditions are needed: the local file could not be opened, and the caller asked for
        // such files to be ignored. Every other upload failure ends the run.
        if (m_uploadLocalOpenFailed && ignoreOpenFailures) {
            log.LogInfo("Passing over a local file that cannot be opened.");
            log.LogDataX("localPath", fullPath);
            return false;
        }
        log.LogError("Failed to upload file.");
        log.LogDataX("localPath", fullPath);
        // The remote file is removed only if the transfer got as far as opening it. Otherwise an
        // older file of that name, untouched by this attempt, would be deleted.
        if (m_xferTargetOpened)
            removePartialFile(true, remotePath, f);
        stop = true;
        return false;
    }
    // The upload is booked before the time is set. If setting the time fails, the run stops, but
    // the file is on the server and stays counted and listed.
    commitUpload(remoteBase, remotePath, treeSize, numUploaded, f);
    VelmoraSysTime st;
    localTime.toSystemTime_gmt(st);
    // The remote file takes over the local modification time. Otherwise it would bear the time of
    // the upload, and later runs that compare times would judge by the wrong date.
    if (!setLastModifiedTime(true, remotePath, false, st, f.sp, log)) {
        log.LogError("Failed to set the remote file's last-modified time.");
        stop = true;
        return false;
    }
    return true;
}

// Checks both roots, sizes the tree if someone listens for progress, then walks the local tree
// once. Mode 0 files can go through a pipe that keeps several in flight; other files are decided
// and sent one at a time by syncUploadDecide and syncUploadOne.
bool ClsSFtp::syncTreeUpload(XString &localBaseIn, XString &remoteBaseIn, int mode, bool recurse, ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    LogContextExitor ctx(log, "syncTreeUpload");
    const bool verbose = log.m_verboseLogging;
    const bool ignoreOpenFailures = m_syncDirectives.getUtf8Sb().containsSubstringNoCase("UploadIgnoreLocalOpenFailures");
    m_syncSpec.rebuildMustMatchArrays();

    XString remoteBase, localBase;
    if (!startRun(remoteBaseIn, localBaseIn, uploadModeLine(mode), mode, remoteBase, localBase, log))
        return false;
    log.LogBracketed("localBaseDir", localBase.getUtf8());
    log.LogBracketed("remoteBaseDir", remoteBase.getUtf8());
    log.LogDataLong("syncMode", mode);
    log.LogDataBool("recursiveDescend", recurse);

    bool failed = false;
    if (!FileSys::IsExistingDirectory(localBase, failed, nullptr)) {
        log.LogError("Local root directory not accessible. Check to make sure the local directory exists.");
        return false;
    }
    {
        // Opening the remote base and closing it at once is purely a test that it exists. A
        // missing base is thus reported once, before any local file is touched.
        XString handle;
        bool opened;
        {
            VerboseOff vo(log);
            opened = openDir(true, remoteBase, handle, f.sp, log);
        }
        if (!opened) {
            log.LogError("The remote base directory does not exist.");
            return false;
        }
        if (!closeHandle(true, handle, f.sp, log)) {
            log.LogError("Failed to close the remote directory handle.");
            return false;
        }
    }
    // Summing the tree costs an extra walk, so it is done only when an event object is there to
    // receive the percentage. It uses the same recurse flag and filters as the upload.
    if (f.pmp.getPm() && f.pmp.getPm()->getProgressEvent()) {
        LogContextExitor sizeCtx(log, "getDirTreeSize");
        long long total = 0;
        unsigned numFiles = 0, numDirs = 0;
        bool aborted = false;
        ProgressEvent *ev = f.pmp.getPm()->getProgressEvent();
        const bool sized = _vmFileList::treeSize(localBase, recurse, m_syncSpec, total, numFiles, numDirs, nullptr,
                                                 ev, (unsigned)m_heartbeatMs.load(), aborted, log);
        if (sized) {
            f.pmp.reInitializePm(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), total);
            log.LogDataLong("fileCount", (long)numFiles);
            log.LogDataLong("dirCount", (long)numDirs);
            log.LogDataInt64("totalSizeInBytes", total);
            log.LogInfo("This is the total size if all files are uploaded.");
        } else if (aborted) {
            // Only an abort ends the run here. If the sum fails for another reason, the upload
            // goes on with a total of 0 and no percentage.
            log.LogError("Aborted by application");
            return false;
        } else {
            log.LogError("Failed to get summed size of directory tree.");
            log.LogInfo("Continuing without percent-done callbacks.");
            f.pmp.reInitializePm(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
        }
    }

    ClsDirTree *tree = ClsDirTree::createNewCls();
    if (!tree)
        return false;
    // The holder takes over the tree object, so the returns below need no release of their own.
    _clsBaseHolder holdTree;
    holdTree.setClsBasePtr(tree);
    tree->put_BaseDir(localBase);
    tree->put_Recurse(recurse);
    if (!tree->beginIterate(log)) {
        // Starting the iteration also fails when there is nothing to iterate. Looking into the
        // directory separates that harmless case, which counts as success, from a real failure.
        if (!dirHasEntries(localBase.getUtf8())) {
            log.LogInfo("The local base directory is empty.  There is nothing to upload.");
            return true;
        }
        log.LogError("Failed to begin iterating the local directory tree.");
        return false;
    }

    // Directories the directory filters leave out, as relative paths ending with '/': the
    // walk reports a directory before anything below it, so what lies below one of them is
    // passed over with it.
    ExtPtrArraySb excluded;
    excluded.setOwnsObjects(true);
    long long numUploaded = 0;
    bool ok = true;
    // Mode 0 decides nothing on the server: its files are kept in flight together.
    std::unique_ptr<SftpTreeUpload> pipe;
    // The other modes must ask the server about a file before they know whether to send it, so for
    // them pipe stays null and each file is finished before the next.
    if (mode == 0 && SftpTreeUpload::usable(*this))
        pipe.reset(new SftpTreeUpload(*this, f, remoteBase, ignoreOpenFailures, numUploaded));
    // Once the loop runs, failures leave it by break and not by return, so that the pipe is
    // abandoned and the upload count logged on every way out.
    while (!tree->get_DoneIterating()) {
        if (f.sp.spAbortCheck(log)) {
            log.LogError("Aborted by application");
            ok = false;
            break;
        }
        const bool isDir = tree->get_IsDirectory();
        // A directory is created once everything before it is done: the files below it
        // are opened only after its MKDIR has been answered.
        if (pipe && isDir && !pipe->pump(true)) {
            ok = false;
            break;
        }
        const bool piped = pipe && !isDir;
        // The record has to be begun before log() is asked for below, because everything logged
        // about this file goes into it.
        if (piped)
            pipe->begin(true);
        // A file in flight logs into its own record, replayed when it is committed.
        LogBase &el = piped ? pipe->log() : log;
        LogContextExitor entryCtx(el, "nextFileOrDir", !piped);
        XString relPath, fullPath, remotePath;
        tree->get_RelativePath(relPath);
        relPath.replaceChar('\\', '/');
        tree->get_FullPath(fullPath);
        remotePath.copyFromX(remoteBase);
        remotePath.appendX(relPath);
        if (verbose) {
            el.LogDataX("relPath", relPath);
            el.LogDataX("fullPath", fullPath);
            el.LogDataX("remotePath", remotePath);
        }
        bool below = false;
        // The stored prefix ends with a slash, so an excluded "a/" covers "a/b.txt" but not
        // "ab.txt".
        for (int i = 0; i < excluded.getSize() && !below; ++i)
            below = relPath.getUtf8Sb().beginsWith(excluded.strAt(i));
        StringBuffer name(finalName(relPath.getUtf8()));
        if (below || (!isDir && m_syncSpec.skipFile(name, el))) {
            // A record that was begun must also be finished when the file is filtered out. logOnly
            // does that for an entry that has nothing to transfer.
            if (piped)
                pipe->logOnly(false);
            tree->advancePosition(log);
            continue;
        }
        if (isDir) {
            if (m_syncSpec.skipDirectory(name, log)) {
                // Remembering the prefix is what excludes the subtree: the walk itself still
                // descends and reports the entries below, and the test above drops them.
                StringBuffer prefix(relPath.getUtf8());
                prefix.appendChar('/');
                excluded.appendString(prefix.getString());
                if (verbose)
                    log.LogDataX("excludedDir", relPath);
            } else if (recurse) {
                // A false result does not stop the run, since creating a directory that already
                // exists fails too. Only directories created now get an event and a line in
                // SyncedFiles.
                bool created;
                {
                    VerboseOff vo(log);
                    created = createDir(remotePath, !verbose, f.sp, log);
                }
                if (created) {
                    info(f, "createdRemoteDir", remotePath.getUtf8());
                    addSyncedLine(remoteBase, remotePath, true);
                }
            }
            tree->advancePosition(log);
            continue;
        }
        VelmoraFileTime localTime;
        if (!FileSys::GetFileLastModTimeGmt(fullPath, localTime, &el)) {
            el.LogError("Failed to get local file's last-mod date/time.");
            // The error sits in this file's own record, so the record is queued and the pipe
            // drained before the loop ends. That brings it into the main log after the files sent
            // before it.
            if (piped) {
                pipe->logOnly(true);
                pipe->pump(true);
            }
            ok = false;
            break;
        }
        // Starts as true because piped files skip the decision: the pipe exists only in mode 0,
        // where every file that passes the filters is sent.
        bool upload = true;
        if (!piped && !syncUploadDecide(mode, fullPath, remotePath, localTime, upload, f)) {
            ok = false;
            break;
        }
        if (!upload) {
            ProgressMonitor *pm = f.pmp.getPm();
            if (pm) {
                const long long size = tree->get_FileSize64();
                if (size > 0)
                    pm->consumeProgress(size, log);
            }
            tree->advancePosition(log);
            continue;
        }
        {
            StringBuffer xml;
            const char *names[2] = {"localPath", "remotePath"};
            const char *values[2] = {fullPath.getUtf8(), remotePath.getUtf8()};
            xml.simpleXml("file", "", 2, names, values);
            info(f, "syncUploadFile", xml.getString());
        }
        if (piped) {
            // The pump call with false keeps the files in flight moving without waiting for all of
            // them; pump(true), used before a directory and after the loop, waits until they are
            // done.
            if (!pipe->upload(fullPath, remotePath, localTime, tree->get_FileSize64()) || !pipe->pump(false)) {
                ok = false;
                break;
            }
            tree->advancePosition(log);
            continue;
        }
        bool stop = false;
        // False alone is not an error: a local file passed over by directive also gives false, and
        // the walk goes on to the next entry.
        if (!syncUploadOne(remoteBase, fullPath, remotePath, localTime, tree->get_FileSize64(), ignoreOpenFailures,
                           stop, numUploaded, f) &&
            stop) {
            ok = false;
            break;
        }
        tree->advancePosition(log);
    }
    // The last files may still be in flight when the walk ends, and one of them can yet fail the
    // run. After an earlier failure there is no waiting; abandon gives up what is left.
    if (pipe && ok && !pipe->pump(true))
        ok = false;
    if (pipe)
        pipe->abandon();
    log.LogDataInt64("numFilesUploaded", numUploaded);
    return ok;
}

// Walks the remote tree without recursion: syncDirDownload handles one directory and pushes its
// subdirectories, and the loop takes them from the stacks until none is left. The first directory
// that fails ends the run.
bool ClsSFtp::syncTreeDownload(XString &remoteBaseIn, XString &localBaseIn, int mode, bool recurse, ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    LogContextExitor ctx(log, "syncTreeDownload");
    m_syncSpec.rebuildMustMatchArrays();
    if (log.m_verboseLogging) {
        log.LogDataX("mustMatch", m_syncSpec.m_mustMatch);
        log.LogDataX("mustNotMatch", m_syncSpec.m_mustNotMatch);
        log.LogDataX("mustMatchDir", m_syncSpec.m_mustMatchDir);
        log.LogDataX("mustNotMatchDir", m_syncSpec.m_mustNotMatchDir);
    }
    XString uncommon;
    get_UncommonOptions(uncommon);
    const bool noEmptyFiles = uncommon.getUtf8Sb().containsSubstringNoCase("NoSyncDownloadEmptyFiles");

    XString remoteBase, localBase;
    if (!startRun(remoteBaseIn, localBaseIn, downloadModeLine(mode), mode, remoteBase, localBase, log))
        return false;
    log.LogDataX("localBaseDir", localBase);
    log.LogDataX("remoteBaseDir", remoteBase);
    log.LogDataLong("syncMode", mode);
    log.LogDataBool("recursiveDescend", recurse);

    if (mode == 99) {
        // Mode 99 deletes every remote file that has no local counterpart: against a local
        // root that is not there (a mistyped path) it would empty the remote tree.
        bool failed = false;
        if (!FileSys::IsExistingDirectory(localBase, failed, nullptr)) {
            log.LogError("The local root directory does not exist. Mode 99 deletes remote files missing locally "
                         "and needs an existing local root.");
            log.LogDataX("localDir", localBase);
            return false;
        }
    } else if (!DirAutoCreate::ensureDirUtf8(localBase.getUtf8(), log)) {
        log.LogError("Failed to create local root directory.");
        log.LogDataX("localDir", localBase);
        return false;
    }

    // The two stacks run in parallel: entries at the same depth are the remote and local side of
    // one directory. They must be pushed and popped together, or files would land in the wrong
    // local directory.
    ExtPtrArraySb remoteStack, localStack;
    remoteStack.setOwnsObjects(true);
    localStack.setOwnsObjects(true);
    if (!remoteStack.appendString(remoteBase.getUtf8()) || !localStack.appendString(localBase.getUtf8()))
        return false;
    XString rd, ld;
    // A directory is listed in full and its handle closed before the next one is taken, so the
    // walk does not pile up open handles on the server however deep the tree is.
    while (remoteStack.getSize() > 0 && localStack.getSize() > 0) {
        remoteStack.popX(rd);
        localStack.popX(ld);
        if (!syncDirDownload(remoteBase, rd, ld, remoteStack, localStack, mode, recurse, noEmptyFiles, f))
            return false;
    }
    return true;
}

// Reads the whole listing first, then passes each entry to syncOneFileOrDir, waits for the
// transfers still in flight and closes the handle. Subdirectories are only pushed here, not
// entered.
bool ClsSFtp::syncDirDownload(XString &remoteBase, XString &remoteDir, XString &localDir, ExtPtrArraySb &remoteStack,
                              ExtPtrArraySb &localStack, int mode, bool recurse, bool noEmptyFiles, ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    LogContextExitor ctx(log, "syncDirDownload");
    info(f, "syncRemoteDir", remoteDir.getUtf8());
    // With this setting each visited remote directory gets a local one, even if nothing is
    // downloaded into it. Without it, syncOneFileOrDir creates the directory just before the first
    // file that needs it.
    if (m_syncSpec.m_createAllLocalDirs && !DirAutoCreate::ensureDirUtf8(localDir.getUtf8(), log)) {
        log.LogDataX("localDir", localDir);
        log.LogError("Failed to create local directory.");
        return false;
    }
    XString handle;
    bool opened;
    {
        VerboseOff vo(log);
        opened = openDir(true, remoteDir, handle, f.sp, log);
    }
    if (!opened) {
        log.LogDataX("remoteDir", remoteDir);
        log.LogError("Failed to open the remote directory.");
        return false;
    }
    ClsSFtpDir *dir;
    {
        VerboseOff vo(log);
        dir = readDir(true, handle, f.sp, log);
    }
    if (!dir) {
        log.LogDataX("remoteDir", remoteDir);
        log.LogError("Failed to read the remote directory.");
        // The handle is given back only while the channel is open; after a lost connection there
        // is nobody to send the close request to.
        if (haveOpenChannel())
            closeHandle(true, handle, f.sp, log);
        return false;
    }
    _clsBaseHolder holdDir;
    holdDir.setClsBasePtr(dir);
    bool ok = true;
    const int n = dir->get_NumFilesAndDirs();
    // The directory's files are kept in flight together; each entry logs into its own
    // record, replayed in order when the entry is committed.
    std::unique_ptr<SftpTreeDownload> pipe;
    // Mode 99 downloads nothing, and with verbose logging the files go one by one; in both cases
    // pipe stays null and syncDownloadOne is the way files are fetched.
    if (mode != 99 && !log.m_verboseLogging && SftpTreeDownload::usableForDownload(*this))
        pipe.reset(new SftpTreeDownload(*this, f, remoteBase));
    // Through this member syncOneFileOrDir finds the pipe and its log. It points at an object
    // local to this call and is reset below before that object is destroyed, so no return may be
    // placed in between.
    m_treeDownload = pipe.get();
    for (int i = 0; i < n && ok; ++i) {
        _vmSFtpFile *e = dir->entryAt(i);
        if (!e)
            continue;
        if (pipe)
            pipe->begin(false);
        const bool entryOk = syncOneFileOrDir(remoteBase, *e, remoteDir, localDir, remoteStack, localStack, mode,
                                              recurse, noEmptyFiles, f);
        if (pipe) {
            // With a pipe, the entry's failure goes into its record and ok is taken from pump.
            // Without one, entryOk decides directly.
            pipe->logOnly(!entryOk);
            ok = pipe->pump(false);
        } else if (!entryOk) {
            ok = false;
        }
    }
    if (pipe) {
        // Waiting for the rest makes sense only while all is well. abandon is called in either
        // case, so nothing of this directory is in flight when its handle is closed.
        if (ok)
            ok = pipe->pump(true);
        pipe->abandon();
    }
    m_treeDownload = nullptr;
    if (!haveOpenChannel())
        return false;
    // The handle is closed also after a failed entry, as long as the channel lives. Only then is
    // the result of the entries returned.
    bool closed;
    {
        VerboseOff vo(log);
        closed = closeHandle(true, handle, f.sp, log);
    }
    if (!closed) {
        log.LogError("Failed to close remote directory handle.");
        return false;
    }
    return ok;
}

// Handles one listing entry. True means done or deliberately passed over, false ends the run.
// Directories are queued and perhaps created; files are deleted in mode 99 and otherwise judged by
// mode, then downloaded.
bool ClsSFtp::syncOneFileOrDir(XString &remoteBase, _vmSFtpFile &e, XString &remoteDir, XString &localDir,
                               ExtPtrArraySb &remoteStack, ExtPtrArraySb &localStack, int mode, bool recurse,
                               bool noEmptyFiles, ClsSFtpFrame &f)
{
    LogBase &log = m_treeDownload ? m_treeDownload->log() : f.log;
    const bool verbose = log.m_verboseLogging;
    SFtpFileAttr &a = e.m_attr;
    // In SFTP's numbering 1 is a regular file, 2 a directory and 3 a symbolic link. Only the first
    // two go on; since links are not followed, a link to a parent directory cannot send the walk
    // in circles.
    const bool isDir = a.m_fileType == 2;
    const bool isFile = a.m_fileType == 1;
    if ((a.get_attribBits() & 0x80) != 0 || a.m_fileType == 3 || (!isDir && !isFile))
        return true;
    // This test must stay ahead of the code that joins the name to localDir. It also precedes the
    // mode 99 branch, so entries with such names are never deleted.
    if (const char *why = unsafeEntryName(e.m_filename)) {
        // "." and ".." (listed with IncludeDotDirs) are never descended into.
        const bool dot = e.m_filename.equals(".") || e.m_filename.equals("..");
        if (!dot || verbose) {
            log.LogInfo("Passing over a remote entry whose name is not a plain file name.");
            log.LogData("reason", why);
            // The size is passed along with the pointer because the name may hold a NUL, at which
            // a plain string would end.
            log.LogDataQP2("remoteName", (const unsigned char *)e.m_filename.getString(), e.m_filename.getSize());
        }
        return true;
    }
    StringBuffer &name = e.m_filename;
    if (isFile ? m_syncSpec.skipFile(name, log) : m_syncSpec.skipDirectory(name, log))
        return true;

    XString localPath, remotePath;
    localPath.copyFromX(localDir);
    // The local root may already end with a slash, while directories pushed below are stored
    // without one.
    if (!localPath.endsWithUtf8("/", false))
        localPath.appendUtf8("/");
    localPath.appendSbUtf8(name);
    remotePath.copyFromX(remoteDir);
    // An empty remote directory means the walk began at an empty base: the path is then the bare
    // name, not "/name".
    if (!remotePath.isEmpty() && !remotePath.endsWithUtf8("/", false) && !remotePath.endsWithUtf8("\\", false))
        remotePath.appendUtf8("/");
    remotePath.appendSbUtf8(name);

    vmFileInfo local;
    // This gives three outcomes: present, missing, or present but inaccessible. The last must not
    // count as missing, or mode 99 would delete the remote copy of a file that exists locally.
    const bool exists = local.loadFileInfoX(localPath, nullptr);
    const bool accessError = !exists && local.m_accessError;
    const bool missing = !exists && !accessError;

    if (isDir) {
        if (accessError) {
            // The first look was silent because a missing file is normal. The second is made only
            // to have the reason for the access error logged.
            vmFileInfo again;
            again.loadFileInfoX(localPath, &log);
            log.LogInfo("Passing over a local directory that cannot be opened.");
            log.LogDataX("localDir", localPath);
            return true;
        }
        // The directory is queued whether or not it exists locally, in mode 99 too: if it is
        // missing locally, the remote files below it are missing as well and get deleted. Remote
        // directories themselves are not removed.
        if (recurse) {
            if (!remoteStack.appendString(remotePath.getUtf8()) || !localStack.appendString(localPath.getUtf8()))
                return false;
        }
        if (missing && m_syncSpec.m_createAllLocalDirs) {
            info(f, "syncCreateLocalDir", localPath.getUtf8());
            if (!FileSys::createDir(localPath, &log)) {
                log.LogError("Failed to create local directory.");
                log.LogDataX("localDir", localPath);
                return false;
            }
            // Files listed earlier may still be in flight, so the line is given to the pipe
            // instead of being written to SyncedFiles at once.
            if (m_treeDownload)
                m_treeDownload->addLine(remotePath, true);
            else
                addSyncedLine(remoteBase, remotePath, true);
        }
        return true;
    }

    if (accessError) {
        vmFileInfo again;
        again.loadFileInfoX(localPath, &log);
        log.LogInfo("Passing over a local file that cannot be opened.");
        log.LogDataX("localPath", localPath);
        return true;
    }
    // A file that exists locally is kept whatever its size or time. For this mode SyncedFiles
    // lists the deleted remote files.
    if (mode == 99) {
        if (!missing)
            return true;
        if (verbose)
            log.LogDataX("del_xRemotePath", remotePath);
        info(f, "syncDeleteRemoteFile", remotePath.getUtf8());
        XString msg;
        if (!removeFile2(true, remotePath, msg, f.sp, log)) {
            log.LogError("Failed to delete the remote file.");
            log.LogDataX("remotePath", remotePath);
            return false;
        }
        addSyncedLine(remoteBase, remotePath, false);
        return true;
    }
    const bool haveSize = a.m_hasSize;
    // Only a size the server stated as 0 counts as empty; an entry without a size is not held back
    // by this option.
    if (noEmptyFiles && haveSize && a.m_size == 0)
        return true;

    // The order of the branches matters. After the first three the file is known to exist locally,
    // so the size and time tests have something to compare. In mode 6 a size difference decides
    // first, and equal sizes fall through to the time test.
    bool download = false;
    if (mode == 0) {
        info(f, "syncDownload.all", remotePath.getUtf8());
        download = true;
    } else if (missing && (mode == 1 || mode == 2 || mode == 5 || mode == 6)) {
        info(f, "syncDownload.nonExist", remotePath.getUtf8());
        if (verbose) {
            LogContextExitor v(log, "downloadNonExist");
            log.LogDataX("xLocalPath", localPath);
            log.LogDataX("xRemotePath", remotePath);
        }
        download = true;
    } else if (mode == 1 || missing) {
        // Reached by mode 1 when the local file exists and by mode 3 when it is missing.
        download = false;
    } else if ((mode == 5 || mode == 6) && (!haveSize || a.m_size != local.m_size)) {
        // A remote size that is not known counts as different, so modes 5 and 6 fetch such a file
        // instead of assuming it is unchanged.
        info(f, "syncDownload.sizeDiff", remotePath.getUtf8());
        if (verbose) {
            LogContextExitor v(log, "downloadSizeDiff");
            log.LogDataX("xLocalPath", localPath);
            log.LogDataX("xRemotePath", remotePath);
        }
        download = true;
    } else if (mode == 2 || mode == 3 || mode == 6) {
        // An entry without a modification time is not newer: taking it as "now" would
        // replace the local file on every run.
        long long secs = 0;
        unsigned int nanos = 0;
        // The local time is taken in whole seconds. A remote time of 1000 s and 5 ns is newer than
        // a local 1000 s, while 1000 s and 0 ns is not.
        const long long localSecs = local.m_lastModified.toUnixTime32();
        if (remoteModTime(a, secs, nanos) && (secs > localSecs || (secs == localSecs && nanos > 0))) {
            info(f, "syncDownload.newer", remotePath.getUtf8());
            if (verbose) {
                log.LogInfo("Remote date/time is AFTER local date/time...");
                LogContextExitor v(log, "downloadNewer");
                VelmoraFileTime rt;
                rt.fromUnixTime32((unsigned int)secs, nanos);
                local.m_lastModified.logFileTimeAsGmt("localFileTime", log);
                rt.logFileTimeAsGmt("remoteFileTime", log);
            }
            download = true;
        }
    }
    if (!download)
        return true;

    // Creating the directory this late means that only directories which receive a file come into
    // being when m_createAllLocalDirs is off.
    if (!m_syncSpec.m_createAllLocalDirs && !DirAutoCreate::ensureDirUtf8(localDir.getUtf8(), log)) {
        log.LogError("Failed to create local directory.");
        log.LogDataX("localDir", localDir);
        return false;
    }
    // The pipe gets -1 when the listing gave no size, which keeps an unknown size apart from an
    // empty file.
    if (m_treeDownload)
        return m_treeDownload->download(remotePath, localPath, haveSize ? (long long)a.m_size : -1);
    bool stop = false;
    syncDownloadOne(remoteBase, remotePath, localPath, stop, f);
    return !stop;
}

// Fetches one file without the pipe. No download failure is passed over, so stop is simply the
// opposite of success.
void ClsSFtp::syncDownloadOne(XString &remoteBase, XString &remotePath, XString &localPath, bool &stop,
                              ClsSFtpFrame &f)
{
    LogBase &log = f.log;
    bool got;
    {
        VerboseOff vo(log);
        got = downloadFileByName(remotePath, localPath, false, f.sp, log);
    }
    stop = !got;
    if (!got) {
        log.LogError("Failed to download file.");
        log.LogDataX("remotePath", remotePath);
        // If the transfer failed before it opened the local file, an existing local copy is still
        // intact and must not be removed.
        if (m_xferTargetOpened)
            removePartialFile(false, localPath, f);
        return;
    }
    addSyncedLine(remoteBase, remotePath, false);
}

bool ClsSFtp::SyncTreeUpload(XString &localBaseDir, XString &remoteBaseDir, int mode, bool recurse,
                             ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SyncTreeUpload", ev);
    // Both results are reset before the channel is checked, so a call that fails at once leaves an
    // empty SyncedFiles and not the list of the previous run.
    m_xferByteCount = 0;
    m_syncedFiles.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    // After a failed run SyncedFiles keeps the lines written so far, which shows how much was done
    // before the failure.
    const bool ok = syncTreeUpload(localBaseDir, remoteBaseDir, mode, recurse, f);
    logSuccessFailure(ok);
    return ok;
}

// Takes the remote base first and the local base second, the reverse of SyncTreeUpload; both are
// of the same type, so the compiler does not notice a swap.
bool ClsSFtp::SyncTreeDownload(XString &remoteBaseDir, XString &localBaseDir, int mode, bool recurse,
                               ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "SyncTreeDownload", ev);
    m_xferByteCount = 0;
    m_syncedFiles.clear();
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = syncTreeDownload(remoteBaseDir, localBaseDir, mode, recurse, f);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
